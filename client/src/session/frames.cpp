/*
 * Reads received frame texts and builds every frame the client writes. Handlers pull string
 * members through text_or_empty and id_or_unknown, which return a fallback instead of failing when
 * the frame is not an object or the member is not a string. Each builder lists its keys in
 * ascending order and sets "v" to 1. serialize_frame turns a built frame into the text that is
 * sent.
 */
#include "session/frames.hpp"

#include "protocol/compact_json.hpp"
#include "protocol/json_reader.hpp"

namespace orvex::client::session {

using protocol::Json;

std::expected<Json, std::string> parse_frame(std::string_view text) {
  return protocol::read_json(text, kMaxFrameDepth);
}

// The object check comes first, so find only runs on objects; an array or number frame yields the
// empty text.
std::string text_or_empty(const Json& frame, std::string_view key) {
  if (!frame.is_object()) return {};
  auto it = frame.find(key);
  return it != frame.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string frame_type(const Json& frame) { return text_or_empty(frame, "type"); }

// Unlike text_or_empty, a present but empty string is returned as it is: {"run_id":""} gives "",
// while {"run_id":5} or a missing member gives "unknown".
std::string id_or_unknown(const Json& frame, std::string_view key) {
  if (frame.is_object()) {
    auto it = frame.find(key);
    if (it != frame.end() && it->is_string()) return it->get<std::string>();
  }
  return "unknown";
}

// The compact writer is tried first. When it reports failure, the partial text is dropped and dump
// is used instead, with no indentation and the replace handler, so bad UTF-8 becomes U+FFFD rather
// than an exception.
std::string serialize_frame(const Json& frame) {
  std::string out;
  if (protocol::append_compact_json(out, frame)) return out;
  return frame.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The credential travels inside this text, which is the first message written after the WebSocket
// handshake.
Json auth_frame(const std::string& client_id, const std::string& credential) {
  return {{"client_credential", credential}, {"client_id", client_id}, {"type", "auth"}, {"v", 1}};
}

Json command_failure_frame(const std::string& run_id, const std::string& command_id, const std::string& code,
                           const std::string& message) {
  // A failed command_result carries success false and an error object holding code and message;
  // there is no result member.
  return {{"command_id", command_id},
          {"error", {{"code", code}, {"message", message}}},
          {"run_id", run_id},
          {"success", false},
          {"type", "command_result"},
          {"v", 1}};
}

Json command_progress_frame(const std::string& run_id, const std::string& command_id) {
  return {{"command_id", command_id}, {"run_id", run_id}, {"type", "command_progress"}, {"v", 1}};
}

Json risk_result_frame(const std::string& run_id, const std::string& risk_id, const std::string& risk_class) {
  return {{"risk_class", risk_class}, {"risk_id", risk_id}, {"run_id", run_id}, {"type", "risk_result"}, {"v", 1}};
}

Json risk_query_failed_frame(const std::string& run_id, const std::string& risk_id) {
  return {{"risk_id", risk_id}, {"run_id", run_id}, {"type", "risk_query_failed"}, {"v", 1}};
}

Json batch_approval_response_frame(const std::string& run_id, const std::string& batch_id,
                                   const std::string& decision, const Json& members) {
  return {{"batch_id", batch_id}, {"decision", decision}, {"members", members},
          {"run_id", run_id},     {"type", "batch_approval_response"}, {"v", 1}};
}

}  // namespace orvex::client::session
