// What the core needs of the service's HTTP API: the health check, the
// e-mail code request, one bearer call by method and path, and applying a run
// answer to the state. Calls block up to the HTTP client's time limits; the
// core never makes them under the AppState lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace orvex::client {

class AppState;

struct ApiError {
  enum class Kind { Transport, BadResponse };
  Kind kind = Kind::Transport;
  std::string text;  // bad response: the carried text
};

// "Sunucuya erişilemedi, daha sonra tekrar deneyin" or "bad response: …".
std::string api_error_text(const ApiError& error);

struct HealthBody {
  std::optional<std::string> service;
  std::string status;
  std::optional<std::string> env;
};

struct EmailCodeBody {
  bool ok = false;
  std::uint64_t ttl_seconds = 0;
  std::uint64_t cooldown_seconds = 0;
  bool already_verified = false;
};

enum class HttpMethod { Get, Post };

// One bearer call without a request body. `path` is already encoded and
// begins with "/"; the URL is the base URL without its trailing "/"s
// followed by the path. `status_template` has one "{}" for the status.
struct ServiceCall {
  HttpMethod method = HttpMethod::Get;
  std::string base_url;
  std::string path;
  std::string bearer_token;
  std::string status_template;
};

class ServiceApi {
 public:
  virtual ~ServiceApi() = default;
  virtual std::expected<HealthBody, ApiError> fetch_health(const std::string& base_url) = 0;
  virtual std::expected<EmailCodeBody, ApiError> request_email_code(const std::string& base_url,
                                                                    const std::string& session_token) = 0;
  // A 2xx answer's body text.
  virtual std::expected<std::string, ApiError> send(const ServiceCall& call) = 0;
  // Decodes a run answer's body and writes the run view from it (taking the
  // AppState lock itself); error: bad response with the decoder's text.
  virtual std::expected<void, ApiError> apply_run_answer(AppState& state, const std::string& body) = 0;
};

}  // namespace orvex::client
