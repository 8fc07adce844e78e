/*
 * Builds the JSON frames the agent sends and tells which client frame answers which sent frame.
 * Every outgoing frame starts from a common header of type, "v" 1 and run id, and then gets its
 * own members. answers matches an incoming frame by its type and by the id that was sent, and
 * answer_is_failure then classifies the matched frame.
 */
#include "service_frames.hpp"

namespace orvex::service {
namespace {

Json frame(const char* type, const std::string& run_id) {
  return Json{{"type", type}, {"v", 1}, {"run_id", run_id}};
}

// A missing or non-string member never matches, so an id sent as a number is not taken as the
// expected string.
bool text_member_is(const Json& frame, const char* key, const std::string& expected) {
  const auto found = frame.find(key);
  return found != frame.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

}  // namespace

Json command_frame(const std::string& run_id, const std::string& command_id, const CommandStep& step) {
  // The request id is derived from the command id: "r7-c1" gives "r7-c1-request".
  Json request = {{"v", "0.1"},
                  {"kind", "request"},
                  {"command_id", command_id},
                  {"request_id", command_id + "-request"},
                  {"type", step.command_type},
                  {"params", step.params}};
  // timeout_ms appears in the request only when the step sets one.
  if (step.timeout_ms) request["timeout_ms"] = *step.timeout_ms;
  Json result = frame("command", run_id);
  result["command_id"] = command_id;
  result["request"] = std::move(request);
  return result;
}

Json risk_query_frame(const std::string& run_id, const std::string& risk_id, const RiskQueryStep& step) {
  Json result = frame("risk_query", run_id);
  result["risk_id"] = risk_id;
  result["command_type"] = step.command_type;
  result["command_text"] = step.command_text;
  return result;
}

Json batch_approval_request_frame(const std::string& run_id, const std::string& batch_id, Json members) {
  Json result = frame("batch_approval_request", run_id);
  result["batch_id"] = batch_id;
  result["members"] = std::move(members);
  return result;
}

Json cancel_frame(const std::string& run_id, const std::string& command_id) {
  Json result = frame("cancel", run_id);
  result["command_id"] = command_id;
  return result;
}

Json result_query_frame(const std::string& run_id, const std::string& command_id) {
  Json result = frame("result_query", run_id);
  result["command_id"] = command_id;
  return result;
}

bool answers(AnswerKind kind, const std::string& id, const Json& frame) {
  // Arrays, strings and other non-objects answer nothing.
  if (!frame.is_object()) return false;
  switch (kind) {
    case AnswerKind::CommandResult:
      return text_member_is(frame, "type", "command_result") && text_member_is(frame, "command_id", id);
    case AnswerKind::Risk:
      return (text_member_is(frame, "type", "risk_result") || text_member_is(frame, "type", "risk_query_failed")) &&
             text_member_is(frame, "risk_id", id);
    case AnswerKind::BatchDecision:
      return text_member_is(frame, "type", "batch_approval_response") && text_member_is(frame, "batch_id", id);
  }
  // Reached only for a value outside the enum's named cases.
  return false;
}

bool answer_is_failure(AnswerKind kind, const Json& answer) {
  switch (kind) {
    case AnswerKind::CommandResult:
      // value() yields null when "success" is absent, and only a boolean true counts as success;
      // "true" as a string or 1 is a failure.
      return answer.value("success", Json()) != Json(true);
    case AnswerKind::Risk:
      // risk_query_failed, and any other type, counts as a failure.
      return !text_member_is(answer, "type", "risk_result");
    case AnswerKind::BatchDecision:
      // Only the exact string "approve" passes; a missing decision is a failure.
      return !text_member_is(answer, "decision", "approve");
  }
  // An unknown kind is treated as a failure.
  return true;
}

}  // namespace orvex::service
