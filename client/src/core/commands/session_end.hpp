// Ending the server session and stopping the runtime child, as disconnecting
// does: the open prompt is forgotten, the session's hold ends, the child
// gets the grace period and is then killed.
#pragma once

#include <chrono>

#include "client_core.hpp"

namespace orvex::client {

void end_session_and_runtime(ClientCore& core);

// The same, only when a runtime child runs: a child started for one workspace
// must not keep acting on it once another is selected.
void stop_runtime_for_workspace_change(ClientCore& core);

// The session ended on the service's side (closed, dropped, failed). When
// `lost` is still the state's current session, the client disconnects as
// above, so the page never shows "connected" without a session; a session
// already replaced or disconnected changes nothing.
void end_lost_session(AppState& state, const SessionStopSender& lost, std::chrono::milliseconds grace);

}  // namespace orvex::client
