// The command check of a request line, and small helpers the request task
// uses around it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "audit_log.hpp"
#include "command_types.hpp"
#include "json.hpp"
#include "protocol.hpp"
#include "runtime_error.hpp"

namespace orvex::runtime {

struct ValidatedCommand {
  Request request;
  const CommandTypeInfo* info;
};

// validate_request, then the type lookup (unknown_command), then the type's
// parameter reader; the first error wins.
Result<ValidatedCommand> validate_command(Json line);

// The "params" of a parsed line, or null when the key is absent.
const Json& params_of(const Json& line);

// The `command` parameter of terminal.run and process.start; none otherwise.
std::optional<std::string> command_text_of(const Request& request, const CommandTypeInfo& info);

struct ErrorOutcome {
  RuntimeError error;
  Outcome outcome;
  std::optional<AuditPermission> permission;
};

// PERMISSION_DENIED -> "denied" (with the denial when details name "required"
// and "reason"), CANCELLED -> "cancelled", anything else -> "rejected".
ErrorOutcome error_outcome(RuntimeError error);

}  // namespace orvex::runtime
