/*
 * Dispatches each incoming service frame by its type to a handler that queries the session runtime
 * and builds the reply frame, or returns nullopt when no reply is due. Result lookups, cancels and
 * risk queries call the runtime directly. Batch approvals first wait on the BatchPrompter for the
 * user's choice. Any type not handled here is answered with a protocol_error command failure.
 */
#include "session/frame_handlers.hpp"

#include <array>

#include "session/frames.hpp"
#include "text/unicode.hpp"

namespace orvex::client::session {
namespace {

using protocol::Json;

Json result_query(const Json& frame, SessionRuntime& runtime) {
  auto run_id = id_or_unknown(frame, "run_id");
  auto command_id = id_or_unknown(frame, "command_id");
  // A cached frame is re-stamped with the incoming run_id; a miss is answered as result_unknown,
  // and the command is not run again.
  if (auto cached = runtime.lookup_result(command_id)) {
    (*cached)["run_id"] = run_id;
    return std::move(*cached);
  }
  return command_failure_frame(run_id, command_id, "result_unknown",
                               "result not known in this session; not re-executed");
}

void cancel(const Json& frame, SessionRuntime& runtime) {
  auto command_id = text_or_empty(frame, "command_id");
  // An empty or missing command_id is ignored, with no reply frame.
  if (!command_id.empty()) runtime.cancel(command_id);
}

bool known_risk_class(const Json& value) {
  // Only these four exact lowercase names match; a different case, surrounding spaces or a
  // non-string fail.
  static constexpr std::array<std::string_view, 4> kClasses{"ask", "deny", "allow", "danger"};
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  for (auto known : kClasses) {
    if (text == known) return true;
  }
  return false;
}

// The risk_id and command text are trimmed as the runtime trims them, so its
// answer comes back under the id the client waits for, and a blank question
// is refused here instead of going unanswered.
Json risk_query(const Json& frame, std::chrono::milliseconds deadline, SessionRuntime& runtime) {
  auto run_id = text_or_empty(frame, "run_id");
  auto risk_id = text_or_empty(frame, "risk_id");
  auto command_type = text_or_empty(frame, "command_type");
  // failed uses the untrimmed risk_id, as does the success reply. For example, risk_id " r1 " goes
  // to the runtime as "r1", its answer must carry "r1", and the reply frame still carries " r1 ".
  auto failed = risk_query_failed_frame(run_id, risk_id);
  std::string trimmed_id(text::trim_unicode_white_space(risk_id));
  std::string command_text(text::trim_unicode_white_space(text_or_empty(frame, "command_text")));
  if (trimmed_id.empty() || command_text.empty()) return failed;
  // command_type is compared untrimmed; only these two exact values are sent to the runtime.
  if (command_type != "terminal.run" && command_type != "process.start") return failed;
  Json query{{"command_text", command_text},
             {"command_type", command_type},
             {"kind", "risk_query"},
             {"risk_id", trimmed_id},
             {"v", "0.1"}};
  auto answer = runtime.risk_query(query, deadline);
  // A runtime error, a non-object answer, a wrong kind, a mismatched id or an unknown class all
  // produce the same failed frame.
  if (!answer || !answer->is_object()) return failed;
  if (answer->value("kind", Json()) != "risk_result" || answer->value("risk_id", Json()) != trimmed_id) return failed;
  auto risk_class = answer->value("risk_class", Json());
  if (!known_risk_class(risk_class)) return failed;
  return risk_result_frame(run_id, risk_id, risk_class.get<std::string>());
}

std::optional<Json> batch_approval(const Json& frame, std::chrono::milliseconds deadline, SessionRuntime& runtime,
                                   BatchPrompter& prompter, std::stop_token stop) {
  auto decision = prompter.ask(frame, deadline, std::move(stop));
  // No decision means no reply frame at all.
  if (!decision) return std::nullopt;
  auto members = frame.is_object() ? frame.value("members", Json()) : Json();
  // Only a members array together with one of the two exact decisions produces a reply; anything
  // else sends nothing.
  if (!members.is_array() || (*decision != "approve" && *decision != "reject")) return std::nullopt;
  // The runtime is told only on approval; a rejection is only echoed back in the response frame.
  if (*decision == "approve") runtime.approve_batch(members);
  return batch_approval_response_frame(text_or_empty(frame, "run_id"), text_or_empty(frame, "batch_id"), *decision,
                                       members);
}

}  // namespace

std::optional<Json> handle_server_frame(const Json& frame, std::chrono::milliseconds deadline,
                                        SessionRuntime& runtime, BatchPrompter& prompter, std::stop_token stop) {
  auto type = frame_type(frame);
  if (type == "result_query") return result_query(frame, runtime);
  if (type == "cancel") {
    cancel(frame, runtime);
    return std::nullopt;
  }
  if (type == "risk_query") return risk_query(frame, deadline, runtime);
  if (type == "batch_approval_request") return batch_approval(frame, deadline, runtime, prompter, std::move(stop));
  // These types need no answer. Any other type, including an empty one, gets a protocol_error
  // failure that names it.
  if (type == "delivered" || type == "bye" || type == "auth_ok") return std::nullopt;
  return command_failure_frame(id_or_unknown(frame, "run_id"), id_or_unknown(frame, "command_id"), "protocol_error",
                               "unexpected frame type: " + type);
}

}  // namespace orvex::client::session
