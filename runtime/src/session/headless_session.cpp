#include "session/headless_session.hpp"

#include <memory>
#include <thread>

#include "messages/runtime_messages.hpp"
#include "session/audit_log.hpp"
#include "pipeline/dispatcher.hpp"
#include "protocol/line_kind.hpp"
#include "protocol/line_reader.hpp"
#include "commands/files/write_temp_cleanup.hpp"
#include "protocol/ndjson_writer.hpp"
#include "protocol/protocol.hpp"
#include "session/request_task.hpp"
#include "permission/risk_query.hpp"
#include "session/task_set.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

void log(const std::string& text) { protocol::log_diagnostic(std::string(protocol::kLogPrefix) + text); }

protocol::Result<SessionSettings> session_settings(const HeadlessOptions& options) {
  auto sandbox = options.sandbox ? protocol::Result<SandboxConfig>(*options.sandbox)
                                 : sandbox_config(std::nullopt);
  if (!sandbox) return fail(std::move(sandbox.error()));
  SessionSettings settings;
  settings.workspace = options.workspace;
  settings.sandbox = *sandbox;
  return settings;
}

std::shared_ptr<AuditSink> open_audit_or_null(const std::string& workspace) {
  auto audit = open_audit_sink(workspace);
  if (audit) return std::move(*audit);
  log(messages::audit_unavailable(audit.error().message));
  return std::make_shared<NullAuditSink>();
}

// State of the reading loop.
struct Session {
  std::shared_ptr<protocol::NdjsonWriter> writer;
  std::shared_ptr<Dispatcher> dispatcher;
  std::shared_ptr<BridgePrompter> bridge;  // only in bridge mode
  PermissionMode mode;
  TaskSet tasks;
};

void route_line(Session& session, std::string_view text) {
  auto parsed = protocol::parse_line(text);
  const protocol::LineKind kind = parsed ? protocol::line_kind(*parsed) : protocol::LineKind::Malformed;
  switch (kind) {
    case protocol::LineKind::Dispatch:
      session.tasks.spawn(
          [value = std::move(*parsed), raw_len = text.size(), dispatcher = session.dispatcher,
           writer = session.writer]() mutable {
            run_request_task(std::move(value), raw_len, std::move(dispatcher), std::move(writer));
          },
          text.size());
      return;
    case protocol::LineKind::RiskQuestion:
      if (auto answer = risk_query_answer(session.dispatcher->settings.shell, text))
        (void)session.writer->write_line(*answer);
      return;
    case protocol::LineKind::PermissionAnswer:
      if (session.bridge) session.bridge->handle_line(text);
      else log(messages::permission_answer_ignored(permission_mode_name(session.mode)));
      return;
    case protocol::LineKind::Malformed:
    case protocol::LineKind::UnknownKind: {
      if (session.bridge && session.bridge->has_pending_prompt()) session.bridge->close(false);
      log(kind == protocol::LineKind::Malformed ? messages::malformed_line(text.size())
                                                : messages::unknown_kind_line(text.size()));
      return;
    }
  }
}

// Reads until end of input or a read failure; the status that failure gives.
int read_lines(Session& session, int input_fd) {
  protocol::LineReader reader(input_fd);
  while (true) {
    protocol::ReadResult read = reader.next();
    if (auto* line = std::get_if<protocol::LineRead>(&read)) {
      const std::string_view text = text::trim_unicode_white_space(line->text);
      if (!text.empty()) route_line(session, text);
      continue;
    }
    const bool failed = std::holds_alternative<protocol::ReadFailure>(read);
    if (failed) log(messages::input_read_failed(std::get<protocol::ReadFailure>(read).error));
    else log(std::string(messages::kInputEnded));
    if (session.bridge) session.bridge->close(true);
    return failed ? 1 : 0;
  }
}

}  // namespace

int run_headless(const HeadlessOptions& options, int input_fd, int output_fd) {
  auto writer = std::make_shared<protocol::NdjsonWriter>(output_fd);
  auto settings = session_settings(options);
  if (!settings) {
    log(messages::invalid_sandbox_settings(settings.error().message));
    return 2;
  }
  auto events = std::make_shared<protocol::StdoutEventSink>(writer);
  std::shared_ptr<BridgePrompter> bridge;
  std::shared_ptr<PermissionPrompter> prompter;
  if (options.permission == PermissionMode::Bridge) {
    bridge = std::make_shared<BridgePrompter>(events);
    prompter = bridge;
  } else {
    prompter = std::make_shared<FixedPrompter>(options.permission);
  }
  auto audit = open_audit_or_null(options.workspace);
  auto dispatcher = dispatcher_new(std::move(*settings), PermissionDefaults{}, RuntimeLimits{},
                                   std::move(prompter), events, std::move(audit));
  if (!dispatcher) {
    log(messages::runtime_not_built(dispatcher.error().message));
    return 1;
  }
  // Leftovers of writes killed in an earlier run go in the background, a
  // little after start-up, so no request waits for the walk.
  const std::jthread cleanup([root = (*dispatcher)->root](std::stop_token stop) {
    run_start_up_temp_cleanup(root, std::move(stop));
  });
  log(messages::session_ready(options.workspace, permission_mode_name(options.permission)));

  int status = 0;
  {
    Session session{writer, *dispatcher, bridge, options.permission, {}};
    status = read_lines(session, input_fd);
    session.tasks.wait_all();
    shutdown_processes(*session.dispatcher);
    log(std::string(messages::kShutdownDone));
  }
  return status;
}

}  // namespace orvex::runtime
