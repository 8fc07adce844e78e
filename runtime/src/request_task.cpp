/*
 * Turns one raw request or cancel line into its answer. run_request_task parses the line and reads
 * the envelope. Cancels and requests without ids stop there with a diagnostic. Other requests go
 * to answer_request, which records the request, validates it and asks the completed-command cache
 * about its command_id. A fresh registration runs through run_registered; any other verdict goes
 * to answer_known. The single Response string comes back to run_request_task, which writes it.
 */
#include "request_task.hpp"

#include <optional>
#include <variant>

#include "command_check.hpp"
#include "executor.hpp"
#include "redact.hpp"
#include "request_answering.hpp"
#include "validation.hpp"

namespace orvex::runtime {

namespace {

// started is read once when the task begins, so every reported duration also covers parsing,
// validation and any wait on the cache.
struct TaskContext {
  const Dispatcher& dispatcher;
  MonoInstant started;
  std::uint64_t raw_len;
};

void record_requested(const TaskContext& task, const Envelope& envelope, const Json& parsed) {
  const Json& params = params_of(parsed);
  task.dispatcher.audit->record(AuditRequested{unix_time_ms(), *envelope.command_id,
                                               *envelope.request_id, envelope.type,
                                               param_keys(params), param_summary(params)});
}

// Answers a repeat of a known command_id from the cache's verdict.
std::string answer_known(const TaskContext& task, const Request& request, CacheCheck& check) {
  // Every answer taken from the cache goes out as Outcome::Duplicate with no permission record.
  const auto duplicate = [&](CommandResult result) {
    return finish_request(task.dispatcher, request.command_id, request.request_id,
                          std::move(result), Outcome::Duplicate, std::nullopt);
  };
  if (std::holds_alternative<CacheConflict>(check)) {
    return reject_request(task.dispatcher, request.command_id, request.request_id,
                          invalid_request("command_id_conflict",
                                          "aynı command_id farklı type veya params ile kullanıldı"),
                          task.started);
  }
  if (std::holds_alternative<CacheExpired>(check)) {
    return reject_request(
        task.dispatcher, request.command_id, request.request_id,
        invalid_request("command_result_expired",
                        "bu command_id'nin sonucu saklama süresini aştı; komut yeniden çalıştırılmaz"),
        task.started);
  }
  if (auto* stored = std::get_if<CacheStored>(&check)) return duplicate(std::move(stored->result));
  // answer_request handles CacheRegistered before calling here, so the check is read as
  // CacheWaiting; std::get throws if it holds anything else.
  auto& waiting = std::get<CacheWaiting>(check);
  // Blocks until the first run of this command_id delivers. Any delivery that is not a
  // CommandResult is answered as interrupted, timed from this task's start.
  auto delivered = waiting.result.wait();
  if (auto* result = std::get_if<CommandResult>(&delivered)) return duplicate(std::move(*result));
  return duplicate(CommandResult{interrupted_error(), duration_ms(task.started)});
}

// Runs a newly registered command and stores its result.
std::string run_registered(const TaskContext& task, const ValidatedCommand& command,
                           CacheRegistered& registered) {
  const Request& request = command.request;
  // The guard is tied to this command_id in the completed cache; guard.complete below hands it the
  // result that waiting repeats receive.
  CommandGuard guard(*task.dispatcher.completed, request.command_id);
  // Path resolution, the risk pre-check, the permission checks and the limits
  // run here before execution.
  std::optional<AuditPermission> permission;
  const PreparedCommand prepared{task.dispatcher, request, *command.info, registered.token,
                                 registered.request_id};
  Result<Json> executed = execute_command(prepared);
  Outcome outcome = Outcome::Executed;
  std::variant<Json, RuntimeError> value;
  if (executed) {
    value = std::move(*executed);
  } else {
    // Only a Cancelled error changes the outcome; any other failure still counts as Executed, with
    // the error as the result's value.
    if (executed.error().code == ErrorCode::Cancelled) outcome = Outcome::Cancelled;
    value = std::move(executed.error());
  }
  CommandResult result{std::move(value), duration_ms(task.started)};
  // The result goes to the guard before it is moved into finish_request.
  guard.complete(result);
  return finish_request(task.dispatcher, request.command_id, request.request_id,
                        std::move(result), outcome, std::move(permission));
}

// Steps from the "requested" record to the Response line.
std::string answer_request(const TaskContext& task, const Envelope& envelope, Json parsed) {
  record_requested(task, envelope, parsed);
  auto command = validate_command(std::move(parsed));
  if (!command) {
    return reject_request(task.dispatcher, *envelope.command_id, *envelope.request_id,
                          std::move(command.error()), task.started);
  }
  const Request& request = command->request;
  // The fingerprint of type and params lets the cache tell a true repeat from reuse of a
  // command_id with other content, which becomes command_id_conflict.
  const std::string fingerprint = command_fingerprint(request.type, request.params);
  CacheCheck check = task.dispatcher.completed->check_and_register(request.command_id,
                                                                   fingerprint, request.request_id);
  if (auto* registered = std::get_if<CacheRegistered>(&check))
    return run_registered(task, *command, *registered);
  return answer_known(task, request, check);
}

void log_unanswered(std::uint64_t raw_len) {
  log_diagnostic(std::string(kLogPrefix) + "handle None (cancel veya geçersiz mesaj, " +
                 std::to_string(raw_len) + " bayt)");
}

}  // namespace

void run_request_task(std::string line, std::shared_ptr<Dispatcher> dispatcher,
                      std::shared_ptr<NdjsonWriter> writer) {
  const TaskContext task{*dispatcher, MonoClock::now(), line.size()};
  auto parsed = parse_line(line);
  // An envelope is read only from a line that parsed.
  std::optional<Envelope> envelope = parsed ? read_envelope(*parsed) : std::nullopt;
  if (!envelope) {
    // The session hands over JSON objects only; anything else is dropped here.
    log_unanswered(task.raw_len);
    return;
  }
  // A cancel is handled but gets no Response line, so it is logged as unanswered too.
  if (envelope->kind == "cancel") {
    handle_cancel(task.dispatcher, *parsed, task.raw_len);
    log_unanswered(task.raw_len);
    return;
  }
  // Both ids are needed, because the Response and the cache entry are keyed on them.
  if (!envelope->command_id || !envelope->request_id) {
    audit_malformed(task.dispatcher, "missing_ids", task.raw_len);
    log_unanswered(task.raw_len);
    return;
  }
  const std::string response = answer_request(task, *envelope, std::move(*parsed));
  // A failed write is only logged; the result is already in the cache, where a repeat of the same
  // command_id can find it.
  if (auto written = writer->write_line(response); !written) {
    log_diagnostic(std::string(kLogPrefix) + "response yazılamadı: " + written.error());
  }
}

}  // namespace orvex::runtime
