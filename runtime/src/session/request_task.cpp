#include "session/request_task.hpp"

#include <optional>
#include <variant>

#include <algorithm>

#include "messages/runtime_messages.hpp"
#include "pipeline/command_check.hpp"
#include "pipeline/command_preparation.hpp"
#include "pipeline/executor.hpp"
#include "session/redact.hpp"
#include "session/request_answering.hpp"
#include "protocol/validation.hpp"

namespace orvex::runtime {

namespace {

struct TaskContext {
  const Dispatcher& dispatcher;
  protocol::MonoInstant started;
  std::uint64_t raw_len;
};

void record_requested(const TaskContext& task, const protocol::Envelope& envelope, const protocol::Json& parsed) {
  const protocol::Json& params = params_of(parsed);
  task.dispatcher.audit->record(AuditRequested{protocol::unix_time_ms(), *envelope.command_id,
                                               *envelope.request_id, envelope.type,
                                               param_keys(params), param_summary(params)});
}

// Answers a repeat of a known command_id from the cache's verdict.
std::string answer_known(const TaskContext& task, const protocol::Request& request, CacheCheck& check) {
  const auto duplicate = [&](CommandResult result) {
    return finish_request(task.dispatcher, request.command_id, request.request_id,
                          std::move(result), Outcome::Duplicate, std::nullopt);
  };
  if (std::holds_alternative<CacheConflict>(check)) {
    return reject_request(task.dispatcher, request.command_id, request.request_id,
                          protocol::invalid_request("command_id_conflict", std::string(messages::kCommandIdConflict)),
                          task.started);
  }
  if (std::holds_alternative<CacheExpired>(check)) {
    return reject_request(
        task.dispatcher, request.command_id, request.request_id,
        protocol::invalid_request("command_result_expired", std::string(messages::kCommandResultExpired)),
        task.started);
  }
  if (auto* stored = std::get_if<CacheStored>(&check)) return duplicate(std::move(stored->result));
  auto& waiting = std::get<CacheWaiting>(check);
  auto delivered = waiting.result.wait();
  if (auto* result = std::get_if<CommandResult>(&delivered)) return duplicate(std::move(*result));
  return duplicate(CommandResult{protocol::interrupted_error(), protocol::duration_ms(task.started)});
}

// The permission query of a prepared request (before the net check).
PermissionQuery permission_query(const ValidatedCommand& command, const RequestPaths& paths,
                                 const std::optional<RiskAssessment>& assessment) {
  const protocol::Request& request = command.request;
  PermissionQuery query;
  query.paths = request_display_paths(paths);
  query.command_id = request.command_id;
  query.request_id = request.request_id;
  query.command_type = request.type;
  if (assessment) {
    query.risk_reasons = assessment->reasons;
    query.command_text = command_text_of(command);
    query.risk_level = static_cast<std::uint8_t>(assessment->level);
  }
  if (const RequestPath* cwd = find_request_path(paths, "cwd")) query.cwd = cwd->resolved.display;
  if (command.info->command_kind != protocol::CommandKind::CodeSearch) query.path_flags = request_path_flags(paths);
  query.category = command.info->permission_category;
  return query;
}

// The command's own check, then the net check for command lines that use the
// network. The audit entry names the command's category either way.
protocol::Result<AuditPermission> check_permissions(const TaskContext& task, const ValidatedCommand& command,
                                          const RequestPaths& paths,
                                          const std::optional<RiskAssessment>& assessment,
                                          const CancelToken& token) {
  const PermissionManager& permissions = *task.dispatcher.permissions;
  PermissionQuery query = permission_query(command, paths, assessment);
  auto first = permissions.check(query, token);
  if (!first) return fail(std::move(first.error()));
  bool asked = first->asked;
  if (assessment && assessment->network) {
    query.category = protocol::PermissionCategory::Net;
    query.risk_level = std::max<std::uint8_t>(query.risk_level, 1);
    auto net = permissions.check(query, token);
    if (!net) return fail(std::move(net.error()));
    asked = asked || net->asked;
  }
  const std::string category(protocol::category_wire_name(command.info->permission_category));
  return asked ? AuditPermission::asked(category, true) : AuditPermission::allowed(category);
}

struct Executed {
  std::variant<protocol::Json, protocol::RuntimeError> value;
  Outcome outcome = Outcome::Executed;
  std::optional<AuditPermission> permission;
};

Executed pre_execution_error(protocol::RuntimeError error) {
  ErrorOutcome mapped = error_outcome(std::move(error));
  return {std::move(mapped.error), mapped.outcome, std::move(mapped.permission)};
}

// Preparation, permission, limits and execution of a registered command.
Executed prepare_and_execute(const TaskContext& task, ValidatedCommand& command,
                             CacheRegistered& registered) {
  const protocol::Request& request = command.request;
  const protocol::CommandTypeInfo& info = *command.info;
  auto paths = resolve_request_paths(task.dispatcher, info, command.params);
  if (!paths) return pre_execution_error(std::move(paths.error()));
  auto assessment = risk_precheck(task.dispatcher, info, command.params);
  if (!assessment) return pre_execution_error(std::move(assessment.error()));
  auto permission = check_permissions(task, command, *paths, *assessment, registered.token);
  if (!permission) return pre_execution_error(std::move(permission.error()));
  auto limits = command_limits(task.dispatcher, request, info, command.params);
  if (!limits) return pre_execution_error(std::move(limits.error()));

  const PreparedCommand prepared{task.dispatcher, request, info,     command.params, *paths,
                                 *limits,          registered.token, registered.request_id};
  protocol::Result<protocol::Json> executed = execute_command(prepared);
  if (executed) return {std::move(*executed), Outcome::Executed, std::move(*permission)};
  const Outcome outcome =
      executed.error().code == protocol::ErrorCode::Cancelled ? Outcome::Cancelled : Outcome::Executed;
  return {std::move(executed.error()), outcome, std::move(*permission)};
}

// Runs a newly registered command and stores its result.
std::string run_registered(const TaskContext& task, ValidatedCommand& command,
                           CacheRegistered& registered) {
  const protocol::Request& request = command.request;
  CommandGuard guard(*task.dispatcher.completed, request.command_id);
  Executed executed = prepare_and_execute(task, command, registered);
  CommandResult result{std::move(executed.value), protocol::duration_ms(task.started)};
  guard.complete(result);
  return finish_request(task.dispatcher, request.command_id, request.request_id,
                        std::move(result), executed.outcome, std::move(executed.permission));
}

// Steps from the "requested" record to the Response line.
std::string answer_request(const TaskContext& task, const protocol::Envelope& envelope, protocol::Json parsed) {
  record_requested(task, envelope, parsed);
  auto command = validate_command(std::move(parsed));
  if (!command) {
    return reject_request(task.dispatcher, *envelope.command_id, *envelope.request_id,
                          std::move(command.error()), task.started);
  }
  const protocol::Request& request = command->request;
  const std::string fingerprint = command_fingerprint(request.type, request.params);
  CacheCheck check = task.dispatcher.completed->check_and_register(request.command_id,
                                                                   fingerprint, request.request_id);
  if (auto* registered = std::get_if<CacheRegistered>(&check))
    return run_registered(task, *command, *registered);
  return answer_known(task, request, check);
}

void log_unanswered(std::uint64_t raw_len) {
  protocol::log_diagnostic(std::string(protocol::kLogPrefix) + messages::unanswered_line(raw_len));
}

}  // namespace

void run_request_task(protocol::Json value, std::uint64_t raw_len, std::shared_ptr<Dispatcher> dispatcher,
                      std::shared_ptr<protocol::NdjsonWriter> writer) {
  const TaskContext task{*dispatcher, protocol::MonoClock::now(), raw_len};
  std::optional<protocol::Envelope> envelope = protocol::read_envelope(value);
  if (!envelope) {
    // The session hands over JSON objects only; anything else is dropped here.
    log_unanswered(task.raw_len);
    return;
  }
  if (envelope->kind == "cancel") {
    handle_cancel(task.dispatcher, value, task.raw_len);
    log_unanswered(task.raw_len);
    return;
  }
  if (!envelope->command_id || !envelope->request_id) {
    audit_malformed(task.dispatcher, "missing_ids", task.raw_len);
    log_unanswered(task.raw_len);
    return;
  }
  const std::string response = answer_request(task, *envelope, std::move(value));
  if (auto written = writer->write_line(response); !written) {
    protocol::log_diagnostic(std::string(protocol::kLogPrefix) + messages::response_not_written(written.error()));
  }
}

}  // namespace orvex::runtime
