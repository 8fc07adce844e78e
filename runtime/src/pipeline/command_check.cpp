/*
 * Turns a parsed request line into a ValidatedCommand in three steps: the protocol request check,
 * the command-type lookup and the type's parameter reader, stopping at the first error. The other
 * helpers read from a line or a validated command and never fail. error_outcome maps a runtime
 * error to its audit outcome and, for a denial, to the permission it names.
 */
#include "pipeline/command_check.hpp"

#include "pipeline/command_params.hpp"
#include "protocol/validation.hpp"

namespace orvex::runtime {

protocol::Result<ValidatedCommand> validate_command(protocol::Json line) {
  auto request = protocol::validate_request(std::move(line));
  if (!request) return fail(std::move(request.error()));
  const protocol::CommandTypeInfo* info = protocol::command_type_info(request->type);
  if (info == nullptr) return fail(protocol::unknown_command(request->type));
  auto params = read_command_params(info->command_kind, request->params);
  if (!params) return fail(std::move(params.error()));
  return ValidatedCommand{std::move(*request), info, std::move(*params)};
}

const protocol::Json& params_of(const protocol::Json& line) {
  // A static null value lets the function return a reference, for a non-object line or an absent
  // key, that outlives the call.
  static const protocol::Json kNull;
  if (!line.is_object()) return kNull;
  auto it = line.find("params");
  return it == line.end() ? kNull : *it;
}

std::optional<std::string> command_text_of(const ValidatedCommand& command) {
  const std::string* text = command_text(command.info->command_kind, command.params);
  if (text == nullptr) return std::nullopt;
  return *text;
}

ErrorOutcome error_outcome(protocol::RuntimeError error) {
  switch (error.code) {
    case protocol::ErrorCode::PermissionDenied: {
      std::optional<AuditPermission> permission;
      if (error.details && error.details->is_object()) {
        auto required = error.details->find("required");
        auto reason = error.details->find("reason");
        // The denial is recorded only when both keys are present and both hold strings; otherwise
        // a Denied outcome carries no permission.
        if (required != error.details->end() && required->is_string() &&
            reason != error.details->end() && reason->is_string()) {
          permission = AuditPermission::denied(required->get<std::string>(), reason->get<std::string>());
        }
      }
      return {std::move(error), Outcome::Denied, std::move(permission)};
    }
    case protocol::ErrorCode::Cancelled: return {std::move(error), Outcome::Cancelled, std::nullopt};
    default: return {std::move(error), Outcome::Rejected, std::nullopt};
  }
}

}  // namespace orvex::runtime
