// Ending the server session and stopping the runtime child, as disconnecting
// does: the open prompt is forgotten, the session's hold ends, the child
// gets the grace period and is then killed.
#pragma once

#include "client_core.hpp"

namespace orvex::client {

void end_session_and_runtime(ClientCore& core);

// The same, only when a runtime child runs: a child started for one workspace
// must not keep acting on it once another is selected.
void stop_runtime_for_workspace_change(ClientCore& core);

}  // namespace orvex::client
