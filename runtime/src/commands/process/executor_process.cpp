/*
 * Connects the executor's process.start and process.stop branches to the process registry in the
 * command context, passing along the command's cancellation token and timeout.
 */
#include "commands/process/executor_process.hpp"

#include "commands/process/process_start.hpp"
#include "commands/process/process_stop.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_process_start(const CommandContext& command, StartParams params) {
  // Only start resolves a cwd. A resolution error is returned before any process is made, and the
  // absolute form of the path is used.
  auto cwd = resolved_path(command, "cwd");
  if (!cwd) return fail(std::move(cwd.error()));
  ProcessStart start{std::move(params), command.shell, (*cwd)->absolute, command.command_id,
                     command.request_id};
  return start_process(*command.processes, start, command.token, command.limits.timeout);
}

protocol::Result<protocol::Json> run_process_stop(const CommandContext& command, StopParams params) {
  return stop_process(*command.processes, params, command.token, command.limits.timeout);
}

}  // namespace orvex::runtime
