/*
 * Setters on AppFields that callers run while holding the AppState lock, plus runtime_link_of,
 * which takes the lock itself to copy the link handle.
 */
#include "state/app_state.hpp"

#include "text/unicode.hpp"

namespace orvex::client {

void set_status(AppFields& state, Phase phase, bool health_ok, std::optional<std::string> server_env,
                std::string message) {
  state.phase = phase;
  state.health_ok = health_ok;
  // A missing server_env keeps the previous value rather than clearing it.
  if (server_env) state.server_env = std::move(server_env);
  state.message = std::move(message);
}

void set_client_id(AppFields& state, std::string_view id) {
  auto trimmed = text::trim_unicode_white_space(id);
  state.client_id = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

void mark_disconnected(AppFields& state) {
  // Bumped first, so a task holding the old epoch sees epoch_current fail and leaves the phase
  // alone.
  ++state.connection_epoch;
  if (auto sender = std::exchange(state.session_tx, nullptr)) sender->try_send();
  if (auto task = std::exchange(state.session_task, std::nullopt)) task->abort();
  if (state.phase == Phase::Connected) {
    state.phase = Phase::Idle;
    state.run.uncertain = true;
    state.message = kDisconnectedMessage;
  }
}

std::shared_ptr<RuntimeLink> runtime_link_of(AppState& state) { return state.lock()->runtime_link; }

}  // namespace orvex::client
