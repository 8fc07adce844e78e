/*
 * Runs a prepared command: it builds a CommandContext from the dispatcher's shared parts and from
 * the command's own paths, limits, token and request id, then calls the executor in the row for
 * its kind.
 */
#include "pipeline/executor.hpp"

#include "pipeline/command_table.hpp"

namespace orvex::runtime {

protocol::Result<protocol::Json> execute_command(const PreparedCommand& command) {
  const Dispatcher& dispatcher = command.dispatcher;
  const CommandContext context{dispatcher.root,
                               dispatcher.sandbox,
                               dispatcher.settings.shell,
                               dispatcher.file_locks.get(),
                               dispatcher.process_manager.get(),
                               dispatcher.event_sink,
                               command.request.command_id,
                               command.paths,
                               command.limits,
                               command.token,
                               command.request_id};
  // The params are moved into the executor, so a PreparedCommand can be executed only once.
  return command_row(command.info.command_kind).execute(context, std::move(command.params));
}

}  // namespace orvex::runtime
