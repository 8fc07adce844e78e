/*
 * Classifies the first WebSocket message after authentication as success or a ConnectError. Text
 * messages are parsed as JSON frames and judged by their type string. Every other message kind
 * maps directly to a fixed error, and close code 4009 means the client id is already connected.
 */
#include "session/first_reply.hpp"

#include "session/frames.hpp"
#include "text/debug_quoted.hpp"

namespace orvex::client::session {
namespace {

using protocol::Json;

std::expected<void, ConnectError> judge_text(const std::string& text) {
  auto frame = parse_frame(text);
  if (!frame) return std::unexpected(connect_error::Protocol{frame.error()});
  // A non-object frame, a missing type and a non-string type all give the same "None" error.
  const Json* type = frame->is_object() && frame->contains("type") ? &(*frame)["type"] : nullptr;
  if (type == nullptr || !type->is_string()) return std::unexpected(connect_error::Protocol{"unexpected type None"});
  const auto& name = type->get_ref<const std::string&>();
  if (name == "auth_ok") return {};
  if (name == "auth_error") return std::unexpected(connect_error::AuthFailed{});
  if (name == "bye") {
    auto reason = text_or_empty(*frame, "reason");
    // A missing or non-string reason is replaced by "closed"; for example, a frame of type bye
    // with no reason yields Protocol "bye:closed".
    auto it = frame->find("reason");
    if (it == frame->end() || !it->is_string()) reason = "closed";
    if (reason == "already_connected") return std::unexpected(connect_error::AlreadyConnected{});
    return std::unexpected(connect_error::Protocol{"bye:" + reason});
  }
  // Any other type name is embedded as debug_quoted renders it.
  return std::unexpected(connect_error::Protocol{"unexpected type Some(" + text::debug_quoted(name) + ")"});
}

}  // namespace

std::expected<void, ConnectError> judge_first_reply(const IncomingMessage& message) {
  using Kind = IncomingMessage::Kind;
  switch (message.kind) {
    case Kind::Text: return judge_text(message.data);
    case Kind::Binary: return std::unexpected(connect_error::Protocol{"binary"});
    case Kind::Close:
      // Any other close code, or no code at all, is a plain Protocol "closed".
      if (message.close_code == 4009) return std::unexpected(connect_error::AlreadyConnected{});
      return std::unexpected(connect_error::Protocol{"closed"});
    case Kind::End: return std::unexpected(connect_error::Protocol{"closed before auth reply"});
    case Kind::Error: return std::unexpected(connect_error::Protocol{message.data});
    // Only a timeout is a Connect error; every other non-success is AuthFailed, AlreadyConnected
    // or Protocol.
    case Kind::Timeout: return std::unexpected(connect_error::Connect{"no reply to auth within the time limit"});
  }
  // Reached only for a kind value outside the listed enumerators.
  return std::unexpected(connect_error::Protocol{"closed"});
}

}  // namespace orvex::client::session
