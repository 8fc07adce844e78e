// process.start: a command text started in the session's shell as a managed
// background process, registered in the table under a fresh "proc_" id and
// handed to its exit watcher.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "commands/command_support/current_request_id.hpp"
#include "protocol/json.hpp"
#include "commands/process/process_manager.hpp"
#include "commands/process/process_params.hpp"
#include "kit/cancel_token.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct ProcessStart {
  StartParams params;  // the command text and the request's env
  ShellKind shell = ShellKind::Bash;
  std::string cwd;  // absolute, resolved inside the workspace
  std::string command_id;
  std::shared_ptr<CurrentRequestId> request_id;
};

// LIMIT_EXCEEDED "eşzamanlı arka plan süreç limiti aşıldı (en fazla {max})",
// details {"limit": "concurrent_processes", "max"}.
protocol::RuntimeError concurrent_limit_error(std::size_t max);

// Starts the process and answers {"pid", "process_id", "started_at"}.
// Refused without a trace in the table when cancelled (CANCELLED), when the
// limit of running processes is reached (concurrent_limit_error, tested again
// at registration), or when the spawn fails (its error). A child started for
// a refused request is killed; only waiting for that kill can outlast
// `timeout` (TIMEOUT "süreç başlatma zaman aşımına uğradı").
protocol::Result<protocol::Json> start_process(ProcessManager& manager, const ProcessStart& start,
                           const CancelToken& cancel, std::chrono::nanoseconds timeout);

}  // namespace orvex::runtime
