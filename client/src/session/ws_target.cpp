/*
 * Turns the configured base URL into a WebSocket target. Trailing slashes are trimmed first, then
 * the URI is parsed and only http or https (after lowercasing) is accepted. A URL that
 * check_server_url refuses, or one with no host, gets the refused text. Every failure is returned
 * as a Connect error.
 */
#include "session/ws_target.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "config/server_url.hpp"

namespace orvex::client::session {
namespace {

// ASCII-only lowercasing; bytes outside A–Z pass through unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::expected<WsTarget, ConnectError> ws_target(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  auto parsed = boost::urls::parse_uri(base_url);
  if (!parsed) return std::unexpected(connect_error::Connect{parsed.error().message()});
  auto scheme = lower(parsed->scheme());
  if (scheme != "http" && scheme != "https") {
    return std::unexpected(connect_error::Connect{"unsupported scheme " + scheme});
  }
  if (auto allowed = check_server_url(base_url); !allowed || parsed->encoded_host().empty()) {
    return std::unexpected(connect_error::Connect{std::string(kServerUrlRefused)});
  }
  WsTarget target;
  target.secure = scheme == "https";
  auto host = std::string(parsed->encoded_host());
  // IPv6 literals lose their brackets for the resolver: "[::1]" gives host "::1", while
  // host_header keeps "[::1]" and adds ":port" only when the URL named a port.
  target.host = host.size() > 1 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  target.port = parsed->has_port() ? std::string(parsed->port()) : (target.secure ? "443" : "80");
  target.host_header = host + (parsed->has_port() ? ":" + target.port : std::string());
  return target;
}

}  // namespace orvex::client::session
