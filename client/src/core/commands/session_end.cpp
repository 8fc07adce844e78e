/*
 * Each way of ending shares one order: the open prompt is cleared, the state is marked
 * disconnected under its lock, and only then is the runtime child stopped with the grace period.
 */
#include "commands/session_end.hpp"

namespace orvex::client {
namespace {

void end_with(ClientCore& core, const std::shared_ptr<RuntimeLink>& link) {
  if (link) link->clear_open_prompt();
  mark_disconnected(*core.state.lock());
  if (link) link->stop_child(core.timings.disconnect_grace);
}

}  // namespace

void end_session_and_runtime(ClientCore& core) { end_with(core, runtime_link_of(core.state)); }

void stop_runtime_for_workspace_change(ClientCore& core) {
  auto link = runtime_link_of(core.state);
  if (link && link->child_running()) end_with(core, link);
}

void end_lost_session(AppState& state, const SessionStopSender& lost, std::chrono::milliseconds grace) {
  std::shared_ptr<RuntimeLink> link;
  {
    auto fields = state.lock();
    // Compared by address, so a newer session or an earlier disconnect leaves this call without
    // effect.
    if (fields->session_tx.get() != &lost) return;
    mark_disconnected(*fields);
    // The link is copied out so that stopping the child runs after the state lock is released.
    link = fields->runtime_link;
  }
  if (link) {
    link->clear_open_prompt();
    link->stop_child(grace);
  }
}

}  // namespace orvex::client
