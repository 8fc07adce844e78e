/*
 * Builds the scripted first replies ClientHub sends instead of checking credentials; auth_ok is
 * the only one that admits the connection, and never_answer is the only kSilent one, for which
 * nothing is sent.
 */
#include "ws/first_reply.hpp"

namespace orvex::service {

using Json = nlohmann::json;

FirstReply FirstReply::auth_ok() { return FirstReply{Kind::kFrame, OutgoingFrame::json({{"type", "auth_ok"}, {"v", 1}}), true}; }

FirstReply FirstReply::auth_error() { return json({{"type", "auth_error"}, {"v", 1}}); }

FirstReply FirstReply::bye(const Json& reason) {
  Json frame{{"type", "bye"}, {"v", 1}};
  // A discarded value leaves reason out; any other value, null included, is sent as it is.
  if (!reason.is_discarded()) frame["reason"] = reason;
  return json(frame);
}

FirstReply FirstReply::json(const Json& frame) { return FirstReply{Kind::kFrame, OutgoingFrame::json(frame), false}; }

FirstReply FirstReply::text(std::string raw) { return FirstReply{Kind::kFrame, OutgoingFrame::text(std::move(raw)), false}; }

FirstReply FirstReply::binary(std::string bytes) {
  return FirstReply{Kind::kFrame, OutgoingFrame::binary(std::move(bytes)), false};
}

FirstReply FirstReply::close(std::uint16_t code) { return FirstReply{Kind::kFrame, OutgoingFrame::close(code), false}; }

FirstReply FirstReply::drop() { return FirstReply{Kind::kDrop, OutgoingFrame::drop(), false}; }

FirstReply FirstReply::never_answer() { return FirstReply{Kind::kSilent, {}, false}; }

}  // namespace orvex::service
