// Judging the service's first message after the "auth" frame.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "session/connect_error.hpp"

namespace orvex::client::session {

// One message as the connection delivered it; pings and pongs never reach
// here (the WebSocket client answers them itself).
struct IncomingMessage {
  enum class Kind { Text, Binary, Close, End, Error, Timeout };
  Kind kind = Kind::Text;
  std::string data;                        // text, or the read error's text
  std::optional<std::uint16_t> close_code;  // Close
};

// Success for "auth_ok"; the ConnectError the message means otherwise.
std::expected<void, ConnectError> judge_first_reply(const IncomingMessage& message);

}  // namespace orvex::client::session
