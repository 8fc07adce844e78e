#include "commands/process/executor_process.hpp"

#include "commands/files/executor_files.hpp"
#include "commands/process/process_start.hpp"
#include "commands/process/process_stop.hpp"
#include "commands/process/process_params.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> run_process_start(const PreparedCommand& command) {
  auto params = parse_start_params(command.request.params);
  if (!params) return fail(std::move(params.error()));
  auto cwd = resolved_path(command, "cwd");
  if (!cwd) return fail(std::move(cwd.error()));
  const Dispatcher& dispatcher = command.dispatcher;
  ProcessStart start{std::move(*params), dispatcher.settings.shell, (*cwd)->absolute,
                     command.request.command_id, command.request_id};
  return start_process(*dispatcher.process_manager, start, command.token, command.limits.timeout);
}

protocol::Result<protocol::Json> run_process_stop(const PreparedCommand& command) {
  auto params = parse_stop_params(command.request.params);
  if (!params) return fail(std::move(params.error()));
  return stop_process(*command.dispatcher.process_manager, *params, command.token,
                      command.limits.timeout);
}

}  // namespace orvex::runtime
