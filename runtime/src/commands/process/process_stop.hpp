// process.stop and the shutdown of every managed process.
#pragma once

#include <chrono>
#include <string>

#include "protocol/json.hpp"
#include "commands/process/process_manager.hpp"
#include "commands/process/process_params.hpp"
#include "kit/cancel_token.hpp"
#include "kit/deadline.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// What process.stop answers for an ended process: {"exit_code", "process_id",
// "signal", "stopped"} ("stopped": a stop reached the watcher before the end
// was seen), or IO_ERROR "süreç ağacı sonlandırılamadı: ..." with details
// {"exit_reason", "process_id", "reason": "kill_tree_failed"} when the
// watcher's kill failed.
protocol::Result<protocol::Json> stop_result(const std::string& process_id, const ExitInfo& info);

// Looks `entry`'s end up every 20 ms until it is recorded, the token fires
// (CANCELLED) or the deadline passes (TIMEOUT "süreç durdurma zaman aşımına
// uğradı", details {"timeout_ms"}).
protocol::Result<protocol::Json> wait_stopped(const ProcessEntry& entry, const CancelToken& cancel,
                          const Deadline& deadline, std::chrono::nanoseconds timeout);

// Finds the process (PROCESS_NOT_FOUND "bilinmeyen process_id: {id}",
// details {"process_id"}, also once its entry is pruned), answers at once when
// it has ended, else sends it a force or grace stop and waits for its end
// under a deadline of `timeout` taken after the send. The stop stays in force
// when the wait gives up.
protocol::Result<protocol::Json> stop_process(ProcessManager& manager, const StopParams& params,
                          const CancelToken& cancel, std::chrono::nanoseconds timeout);

// Sends every running process the shutdown stop (which overrides a grace
// period) and waits until none runs or `limit` has passed, looking every `poll`.
void shutdown_processes(ProcessManager& manager,
                        std::chrono::milliseconds limit = std::chrono::seconds(5),
                        std::chrono::milliseconds poll = std::chrono::milliseconds(50));

}  // namespace orvex::runtime
