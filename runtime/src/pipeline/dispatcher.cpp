/*
 * Assembles the shared Dispatcher. The workspace root is validated first, then the permission and
 * process managers are built over the canonical root, and every part is moved into a fresh
 * Dispatcher. At shutdown, registered commands are cancelled before processes are stopped.
 */
#include "pipeline/dispatcher.hpp"

#include "commands/process/process_stop.hpp"
#include "workspace/workspace_root.hpp"

namespace orvex::runtime {

protocol::Result<std::shared_ptr<Dispatcher>> dispatcher_new(SessionSettings settings,
                                                   PermissionDefaults defaults,
                                                   RuntimeLimits limits,
                                                   std::shared_ptr<PermissionPrompter> prompter,
                                                   std::shared_ptr<protocol::EventSink> event_sink,
                                                   std::shared_ptr<AuditSink> audit) {
  // The cache keeps results for the session's result_retention and reads time from the default
  // monotonic clock.
  auto completed = std::make_unique<CompletedCommandCache>(settings.result_retention);
  auto root = validate_workspace_root(settings.workspace);
  // A root or permission failure returns before any process manager is built, and the cache made
  // above is discarded.
  if (!root) return fail(std::move(root.error()));
  auto permissions = permission_manager_new(defaults, std::move(prompter), *root);
  if (!permissions) return fail(std::move(permissions.error()));
  auto file_locks = std::make_shared<FileLocks>();
  auto processes =
      process_manager_new(event_sink, process_limits(limits), settings.result_retention, settings.sandbox, *root);

  auto dispatcher = std::make_shared<Dispatcher>();
  // sandbox is copied before settings is moved into the dispatcher; after the move, settings'
  // members are in a moved-from state.
  dispatcher->sandbox = settings.sandbox;
  dispatcher->settings = std::move(settings);
  dispatcher->root = std::move(*root);
  dispatcher->process_manager = std::move(processes);
  dispatcher->permissions = std::move(*permissions);
  dispatcher->completed = std::move(completed);
  dispatcher->event_sink = std::move(event_sink);
  dispatcher->audit = std::move(audit);
  dispatcher->file_locks = std::move(file_locks);
  dispatcher->limits = limits;
  return dispatcher;
}

void shutdown_processes(Dispatcher& dispatcher) {
  // Cancellation comes first, so the tokens of running commands fire before the process manager
  // stops its processes.
  dispatcher.completed->cancel_all_running();
  shutdown_processes(*dispatcher.process_manager);
}

}  // namespace orvex::runtime
