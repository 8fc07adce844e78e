/*
 * Turns a status snapshot, a flow result or a text into a UI answer, rejecting with the flow's
 * error text when the flow failed.
 */
#include "commands/answers.hpp"

#include "state/status_snapshot.hpp"

namespace orvex::client {

UiAnswer answer_snapshot(ClientCore& core) { return serialize_status(status_snapshot(core.state, core.vault)); }

UiAnswer answer_flow(ClientCore& core, const FlowResult& result) {
  if (!result) return reject(result.error());
  return answer_snapshot(core);
}

UiAnswer answer_text(const std::string& text) {
  return protocol::Json(text).dump(-1, ' ', false, protocol::Json::error_handler_t::replace);
}

}  // namespace orvex::client
