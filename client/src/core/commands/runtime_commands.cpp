/*
 * Passes the page's answers on to the runtime link or to a waiting batch decision, and ends the
 * session on disconnect; the two answer commands return null on success.
 */
#include "commands/answers.hpp"
#include "commands/commands.hpp"
#include "commands/session_end.hpp"

namespace orvex::client::commands {

UiAnswer respond_permission(ClientCore& core, const Args& args) {
  auto link = runtime_link_of(core.state);
  if (!link) return reject(runtime_child_error_text(runtime_error::NotReady{}));
  // Four text arguments are forwarded in order; a missing link or a failed send becomes the
  // rejection text.
  auto sent = link->send_permission_response({args.text(0), args.text(1), args.text(2), args.text(3)});
  if (!sent) return reject(runtime_child_error_text(sent.error()));
  return answer_null();
}

UiAnswer respond_batch(ClientCore& core, const Args& args) {
  const auto& decision = args.text(0);
  if (decision != "approve" && decision != "reject") return reject("decision must be approve or reject");
  // Taking the pending decision out under the lock lets only one answer reach it; a later call
  // finds none and still answers null. The temporary lock ends with this statement, before
  // set_value runs.
  auto sender = std::exchange(core.state.lock()->pending_batch_decision, std::nullopt);
  if (sender) sender->set_value(decision);
  return answer_null();
}

UiAnswer disconnect_ws(ClientCore& core, const Args&) {
  end_session_and_runtime(core);
  return answer_snapshot(core);
}

}  // namespace orvex::client::commands
