#include "session/request_answering.hpp"

#include "protocol/protocol.hpp"
#include "session/redact.hpp"
#include "protocol/validation.hpp"

namespace orvex::runtime {

std::string finish_request(const Dispatcher& dispatcher, std::string_view command_id,
                           std::string_view request_id, CommandResult result, Outcome outcome,
                           std::optional<AuditPermission> permission) {
  std::optional<protocol::ErrorCode> error_code;
  if (const auto* error = std::get_if<protocol::RuntimeError>(&result.result)) error_code = error->code;
  dispatcher.audit->record(AuditResult{protocol::unix_time_ms(), std::string(command_id),
                                       std::string(request_id), outcome, error_code,
                                       result.duration_ms, std::move(permission)});
  protocol::Response response = protocol::build_response(std::string(command_id), std::string(request_id),
                                     result.duration_ms, std::move(result.result));
  return protocol::serialize_response(response);
}

std::string reject_request(const Dispatcher& dispatcher, std::string_view command_id,
                           std::string_view request_id, protocol::RuntimeError error, protocol::MonoInstant started) {
  return finish_request(dispatcher, command_id, request_id,
                        CommandResult{std::move(error), protocol::duration_ms(started)}, Outcome::Rejected,
                        std::nullopt);
}

void audit_malformed(const Dispatcher& dispatcher, std::string_view reason, std::uint64_t raw_len) {
  dispatcher.audit->record(AuditMalformed{protocol::unix_time_ms(), std::string(reason), raw_len});
}

void handle_cancel(const Dispatcher& dispatcher, const protocol::Json& value, std::uint64_t raw_len) {
  auto cancel = protocol::validate_cancel(value);
  if (!cancel) {
    audit_malformed(dispatcher, "invalid_cancel", raw_len);
    return;
  }
  const bool applied = dispatcher.completed->cancel_running(cancel->command_id);
  std::optional<std::string> reason;
  if (cancel->reason) reason = redact_text(*cancel->reason);
  dispatcher.audit->record(
      AuditCancelRequested{protocol::unix_time_ms(), cancel->command_id, std::move(reason), applied});
}

}  // namespace orvex::runtime
