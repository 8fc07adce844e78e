// One service "command" frame run on the runtime: its checks, and the one
// command_result frame it is answered with. Every failure becomes a failed
// command_result; nothing here throws or reports otherwise.
#pragma once

#include <chrono>

#include "protocol/json.hpp"
#include "session/session_runtime.hpp"

namespace orvex::client::session {

inline constexpr std::chrono::milliseconds kCommandLimit{900'000};

protocol::Json execute_server_command(std::chrono::milliseconds limit, SessionRuntime& runtime,
                                      const protocol::Json& frame);

}  // namespace orvex::client::session
