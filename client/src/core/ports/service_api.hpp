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

struct ServiceError {
  enum class Kind { Unreachable, BadResponse };
  Kind kind = Kind::Unreachable;
  std::string text;  // bad response: the carried text
};

// "Sunucuya erişilemedi, daha sonra tekrar deneyin" or "bad response: …".
std::string service_error_text(const ServiceError& error);

struct HealthBody {
  std::optional<std::string> service;
  std::string status;
  std::optional<std::string> env;
};

struct EmailCodeBody {
  bool ok = false;
  std::int64_t ttl_seconds = 0;
  std::int64_t cooldown_seconds = 0;
  bool already_verified = false;
};

enum class HttpMethod { Get, Post };

// How a status is written into a status text: "500", or "500 Internal Server
// Error" with the reason phrase from the client's own table.
enum class StatusForm { Number, NumberAndReason };

// One bearer call without a request body. `path` is already encoded and
// begins with "/"; the URL is the base URL without its trailing "/"s
// followed by the path. `status_template` has one "{}" for the status.
struct ServiceCall {
  HttpMethod method = HttpMethod::Get;
  std::string base_url;
  std::string path;
  std::string bearer_token;
  std::string status_template;
  StatusForm status_form = StatusForm::NumberAndReason;
};

class ServiceApi {
 public:
  virtual ~ServiceApi() = default;
  virtual std::expected<HealthBody, ServiceError> health_check(const std::string& base_url) = 0;
  virtual std::expected<EmailCodeBody, ServiceError> request_email_code(const std::string& base_url,
                                                                    const std::string& session_token) = 0;
  // A 2xx answer's body text.
  virtual std::expected<std::string, ServiceError> send(const ServiceCall& call) = 0;
  // Decodes a run answer's body and writes the run view from it (taking the
  // AppState lock itself); error: bad response with the decoder's text.
  virtual std::expected<void, ServiceError> apply_run_answer(AppState& state, const std::string& body) = 0;
};

}  // namespace orvex::client
