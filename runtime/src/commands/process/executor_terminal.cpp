/*
 * Runs terminal.run for the executor. It resolves the working folder, then combines the request's
 * command, environment and stream flag with the context's sandbox, root, shell, output cap,
 * timeout and event sink into a TerminalRun. It runs that and turns the output into the result
 * JSON.
 */
#include "commands/process/executor_terminal.hpp"

#include "commands/command_support/job_race.hpp"
#include "commands/process/terminal.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_terminal(const CommandContext& command, TerminalParams params) {
  auto cwd = resolved_path(command, "cwd");
  if (!cwd) return fail(std::move(cwd.error()));
  // The initialisation is positional, so this order must match TerminalRun's member order.
  TerminalRun run{std::move(params.command),
                  std::move(params.env),
                  params.stream,
                  (*cwd)->absolute,
                  command.sandbox,
                  command.root,
                  command.shell,
                  command.limits.output_max_bytes,
                  command.limits.timeout,
                  command.command_id,
                  command.request_id,
                  command.event_sink};
  auto output = run_terminal(run, command.token);
  if (!output) return fail(std::move(output.error()));
  return to_result_value(*output);
}

}  // namespace orvex::runtime
