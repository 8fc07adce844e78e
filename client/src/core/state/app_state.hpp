// The client's one shared state object: every field behind one lock, which is
// never held across a wait on the network, the vault or the runtime.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/client_config.hpp"
#include "ports/runtime_link.hpp"
#include "state/phase.hpp"
#include "state/run_view.hpp"
#include "state/session_handles.hpp"
#include "support/guarded.hpp"

namespace orvex::client {

struct AppFields {
  std::optional<BatchDecisionSender> pending_batch_decision;
  ClientConfig config;
  std::string message;
  RunView run;
  std::optional<std::string> session_token;
  std::optional<std::string> client_id;
  std::optional<std::string> server_env;
  std::optional<std::string> workspace_path;  // canonical folder path (bytes)
  std::optional<std::string> workspace_id;
  std::shared_ptr<RuntimeLink> runtime_link;
  std::optional<SessionTask> session_task;
  std::shared_ptr<SessionStopSender> session_tx;
  // Counts disconnects: a task that read it before a slow step writes the
  // phase back only when it is unchanged, so a disconnect in between wins.
  std::uint64_t connection_epoch = 0;
  bool needs_email_verification = false;
  bool health_ok = false;
  Phase phase = Phase::Idle;
};

// Not re-entrant: a holder releases the lock before it calls anything that
// takes it (status_snapshot, the ports).
class AppState : public Guarded<AppFields> {
 public:
  using Guarded::Guarded;
};

inline constexpr std::string_view kDisconnectedMessage = "disconnected — run outcome uncertain until reconcile";

// Setters; the caller holds the lock.
void set_status(AppFields& state, Phase phase, bool health_ok, std::optional<std::string> server_env,
                std::string message);
void set_client_id(AppFields& state, std::string_view id);
// Ends the server session's hold: signals and drops the stop sender, aborts
// and drops the task; a connected phase becomes idle with the run uncertain.
// The runtime child is left alone.
void mark_disconnected(AppFields& state);

// True when no disconnect happened since `epoch` was read.
inline bool epoch_current(const AppFields& state, std::uint64_t epoch) { return state.connection_epoch == epoch; }

// A copy of the runtime link's handle, taken under the lock.
std::shared_ptr<RuntimeLink> runtime_link_of(AppState& state);

}  // namespace orvex::client
