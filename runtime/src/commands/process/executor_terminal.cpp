#include "commands/process/executor_terminal.hpp"

#include "commands/files/executor_files.hpp"
#include "commands/command_support/job_race.hpp"
#include "commands/process/terminal.hpp"
#include "commands/process/process_params.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_terminal(const PreparedCommand& command) {
  auto params = parse_terminal_params(command.request.params);
  if (!params) return fail(std::move(params.error()));
  auto cwd = resolved_path(command, "cwd");
  if (!cwd) return fail(std::move(cwd.error()));
  const Dispatcher& dispatcher = command.dispatcher;
  TerminalRun run{std::move(params->command),
                  std::move(params->env),
                  params->stream,
                  (*cwd)->absolute,
                  dispatcher.sandbox,
                  dispatcher.root,
                  dispatcher.settings.shell,
                  command.limits.output_max_bytes,
                  command.limits.timeout,
                  command.request.command_id,
                  command.request_id,
                  dispatcher.event_sink};
  auto output = run_terminal(run, command.token);
  if (!output) return fail(std::move(output.error()));
  return to_result_value(*output);
}

}  // namespace orvex::runtime
