// Where the service WebSocket is: the base URL's host and port with the path
// /v1/clients/ws. Only https maps to wss; http maps to ws for a loopback
// host alone, since the device credential travels in the first frame.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "session/connect_error.hpp"

namespace orvex::client::session {

inline constexpr std::string_view kWsPath = "/v1/clients/ws";

struct WsTarget {
  bool secure = false;
  std::string host;         // for the resolver and SNI, without brackets
  std::string port;         // explicit, or 443 / 80
  std::string host_header;  // host[:port] as the Host header carries it
  std::string path{kWsPath};
};

std::expected<WsTarget, ConnectError> ws_target(std::string_view base_url);

}  // namespace orvex::client::session
