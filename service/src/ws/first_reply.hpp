// A scripted first answer to a WebSocket connection's first message, in
// place of the credential check.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "ws/socket_frames.hpp"

namespace orvex::service {

struct FirstReply {
  enum class Kind { kFrame, kDrop, kSilent };
  Kind kind = Kind::kFrame;
  OutgoingFrame frame;  // kFrame: a text, binary or close frame
  bool admit = false;   // the connection counts as the client named in its auth frame

  static FirstReply auth_ok();
  static FirstReply auth_error();
  static FirstReply bye(const nlohmann::json& reason);  // any JSON value; a discarded value leaves "reason" out
  static FirstReply json(const nlohmann::json& frame);  // a hello, an array, ...
  static FirstReply text(std::string raw);              // non-JSON text too
  static FirstReply binary(std::string bytes);
  static FirstReply close(std::uint16_t code);
  static FirstReply drop();
  static FirstReply never_answer();
};

}  // namespace orvex::service
