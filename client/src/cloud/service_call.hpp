// One call of the service's HTTP API by the client's rules: the base URL must
// be https (http only to a loopback host), the URL is the base without its
// trailing "/"s followed by the path, the bearer token and JSON body go out
// as checked header and compact JSON, and a fresh HTTP client serves the one
// call. No answer at all is Unreachable; an answer is handed back with its
// status for the caller to classify.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <functional>

#include "platform/http_client.hpp"
#include "ports/service_api.hpp"
#include "protocol/json.hpp"

namespace orvex::client::cloud {

using ServiceLimits = platform::HttpLimits;

struct ServiceRequest {
  HttpMethod method = HttpMethod::Get;
  std::string base_url{};
  std::string path{};  // begins with "/"; parameters encoded with encode_path_segment
  std::optional<std::string> bearer_token{};
  std::optional<protocol::Json> body{};  // sent as compact JSON, keys in bytewise order
  // Whether the body of an answer outside 2xx is read too (a body that
  // cannot be read then counts as empty); null: such bodies stay unread.
  std::function<bool(int status)> read_error_body{};
};

struct ServiceAnswer {
  int status = 0;
  std::string body{};  // 2xx: the whole body; otherwise the body when asked for, else empty
};

inline bool is_success(int status) { return status >= 200 && status <= 299; }

// Sends the request. Unreachable: the request could not be built or sent, or
// no answer came; BadResponse: a 2xx answer whose body could not be read
// (the text says why).
std::expected<ServiceAnswer, ServiceError> exchange(const ServiceRequest& request, const ServiceLimits& limits);

// The common case: the 2xx body, or BadResponse with the status text for any
// other status.
std::expected<std::string, ServiceError> fetch_body(const ServiceRequest& request, std::string_view status_template,
                                                    StatusForm form, const ServiceLimits& limits);

// BadResponse with `text`.
inline ServiceError bad_response(std::string text) { return {ServiceError::Kind::BadResponse, std::move(text)}; }

}  // namespace orvex::client::cloud
