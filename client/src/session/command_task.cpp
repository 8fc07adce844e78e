/*
 * Checks a service command frame in order (both ids, then the request object, then its kind) and
 * runs it on the runtime. Each failure becomes a command_result failure frame.
 */
#include "session/command_task.hpp"

#include "session/frames.hpp"

namespace orvex::client::session {

using protocol::Json;

Json execute_server_command(std::chrono::milliseconds limit, SessionRuntime& runtime, const Json& frame) {
  auto run_id = text_or_empty(frame, "run_id");
  auto command_id = text_or_empty(frame, "command_id");
  if (run_id.empty() || command_id.empty()) {
    // Without both ids no reply can be matched, so the failure is addressed to "unknown".
    return command_failure_frame("unknown", "unknown", "protocol_error", "command requires run_id and command_id");
  }
  auto request = frame.find("request");
  if (request == frame.end() || !request->is_object()) {
    return command_failure_frame(run_id, command_id, "protocol_error", "command.request missing or not an object");
  }
  auto kind = request->find("kind");
  // The kind must be exactly the string "request"; a missing field, another string or a non-string
  // all fail.
  if (kind == request->end() || *kind != "request") {
    return command_failure_frame(run_id, command_id, "protocol_error", "request.kind must be request");
  }
  auto result = runtime.execute(run_id, command_id, *request, limit);
  // A runtime error becomes runtime_error with the child error's text; on success the runtime's
  // frame is returned unchanged.
  if (!result) return command_failure_frame(run_id, command_id, "runtime_error", runtime_child_error_text(result.error()));
  return std::move(*result);
}

}  // namespace orvex::client::session
