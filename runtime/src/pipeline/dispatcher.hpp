// Dispatcher: the one context every request task shares. Built once before
// the first line is read; its changing parts carry their own locks.
#pragma once

#include <memory>
#include <string>

#include "session/audit_log.hpp"
#include "pipeline/command_cache.hpp"
#include "commands/files/file_locks.hpp"
#include "permission/permission_manager.hpp"
#include "commands/process/process_manager.hpp"
#include "protocol/ndjson_writer.hpp"
#include "session/session_settings.hpp"

namespace orvex::runtime {

struct Dispatcher {
  SessionSettings settings;
  std::string root;  // canonical workspace root
  SandboxConfig sandbox;
  std::unique_ptr<ProcessManager> process_manager;
  std::unique_ptr<PermissionManager> permissions;
  std::unique_ptr<CompletedCommandCache> completed;
  std::shared_ptr<protocol::EventSink> event_sink;
  std::shared_ptr<AuditSink> audit;
  std::shared_ptr<FileLocks> file_locks;
  RuntimeLimits limits;
};

// Checks the workspace root and reads its policy; the first failure is returned.
protocol::Result<std::shared_ptr<Dispatcher>> dispatcher_new(SessionSettings settings,
                                                   PermissionDefaults defaults,
                                                   RuntimeLimits limits,
                                                   std::shared_ptr<PermissionPrompter> prompter,
                                                   std::shared_ptr<protocol::EventSink> event_sink,
                                                   std::shared_ptr<AuditSink> audit);

// The end of a session: every running command is cancelled, then every
// managed process is stopped (waiting up to 5 seconds for them).
void shutdown_processes(Dispatcher& dispatcher);

}  // namespace orvex::runtime
