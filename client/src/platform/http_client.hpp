// A blocking HTTP client on libcurl: one easy handle per call, nothing kept
// between calls (no connection pool, no cookies), only http and https, no
// redirect ever followed (a 3xx is answered to the caller like any status, so
// a bearer token never travels to another host), no "Expect: 100-continue",
// TLS peers and host names verified against trust_bundle_file() alone.
//
// Two time limits: `request` from the start until the status line and headers
// have arrived, then `body` for reading the body. Header names and values are
// checked before anything is sent: a value with a control character (CR, LF,
// NUL, ...) is refused, so no header can be injected.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::client::platform {

struct HttpHeader {
  std::string name;
  std::string value;
};

// Receives the body in pieces as they arrive; false stops the transfer (the
// call then fails with a body error).
using HttpBodySink = std::function<bool(std::string_view piece)>;

struct HttpLimits {
  std::chrono::milliseconds request{std::chrono::seconds(30)};
  std::chrono::milliseconds body{std::chrono::seconds(30)};
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;             // absolute http:// or https:// URL
  std::vector<HttpHeader> headers{};
  // Sent as is. A POST without a body sends "Content-Length: 0" and no
  // content type; give the content type among `headers`.
  std::optional<std::string> body{};
  // Whether the body of an answer with this status is read; null: 2xx only.
  // An unread body is left on the wire and the connection closed.
  std::function<bool(int status)> read_body_for{};
  // Takes the body instead of collecting it (for downloads hashed on the fly).
  HttpBodySink sink{};
  // Bound of a collected body; more is a body error.
  std::size_t max_body_bytes = std::size_t{16} << 20;
};

enum class HttpFailure {
  Refused,    // the request could not be built: URL, method or header refused
  Transport,  // no answer: resolution, connection, TLS, time limit before the headers
};

struct HttpError {
  HttpFailure kind = HttpFailure::Transport;
  std::string text{};
};

struct HttpAnswer {
  int status = 0;
  // The body when it was read; error: why it could not be read (time limit,
  // size bound, sink stop, broken transfer). Empty when not read at all.
  std::expected<std::string, std::string> body;
  bool body_read = false;
};

// Performs one request and waits for it within `limits`.
std::expected<HttpAnswer, HttpError> http_perform(const HttpRequest& request, const HttpLimits& limits = {});

// True for a header value a request may carry: no byte below 0x20 other than
// tab, and no DEL.
bool valid_header_value(std::string_view value);
// True for a header name made of token characters (RFC 9110), not empty.
bool valid_header_name(std::string_view name);

}  // namespace orvex::client::platform
