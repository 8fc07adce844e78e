// The state's hold on a live session: its abortable task handle and the
// sending end of its stop channel. Both end the session by closing its
// socket; neither takes the AppState lock, since both run under it.
#pragma once

#include <chrono>
#include <memory>

#include "session/live_session.hpp"
#include "state/session_handles.hpp"

namespace orvex::client::session {

// Aborting waits up to `close_wait` for the socket to be closed, so the
// service has let go of this client's connection when the abort returns.
SessionTask session_task_of(const std::shared_ptr<LiveSession>& session, std::chrono::milliseconds close_wait);

// A stop message, or the last owner going, ends the session.
std::shared_ptr<SessionStopSender> stop_sender_of(const std::shared_ptr<LiveSession>& session);

}  // namespace orvex::client::session
