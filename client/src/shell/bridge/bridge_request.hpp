// One message of the page's bridge: the per-launch key of the script that
// sent it, the command's name and its named arguments. Messages arrive as
// JSON text and are read with size and nesting limits.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "protocol/json.hpp"

namespace orvex::client::shell {

inline constexpr std::size_t kMaxBridgeMessageBytes = 64u << 20;
inline constexpr std::size_t kMaxBridgeDepth = 128;

struct BridgeRequest {
  std::string key;
  std::string cmd;
  protocol::Json args = protocol::Json::object();
};

// {"k": key, "cmd": name, "args": {...}}; "args" may be absent. Error: why
// the message was refused.
std::expected<BridgeRequest, std::string> read_bridge_request(std::string_view text);

// Equal-length compare in time independent of where the texts differ.
bool same_key(std::string_view a, std::string_view b);

// True when `uri` is on one of `origins` ("scheme://host[:port]"): equal to
// it or continuing with "/". An origin is compared byte for byte, so
// "orvex://app.evil" or "orvex://app@x" never pass as "orvex://app".
bool uri_on_origin(std::string_view uri, std::string_view origin);

}  // namespace orvex::client::shell
