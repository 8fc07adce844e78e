// The command check of a request line, and small helpers the request task
// uses around it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "pipeline/command_params.hpp"
#include "session/audit_log.hpp"
#include "protocol/command_types.hpp"
#include "protocol/json.hpp"
#include "protocol/protocol.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct ValidatedCommand {
  protocol::Request request;
  const protocol::CommandTypeInfo* info;
  CommandParams params;  // read once; the executor takes them over
};

// validate_request, then the type lookup (unknown_command), then the type's
// parameter reader; the first error wins.
protocol::Result<ValidatedCommand> validate_command(protocol::Json line);

// The "params" of a parsed line, or null when the key is absent.
const protocol::Json& params_of(const protocol::Json& line);

// The `command` parameter of terminal.run and process.start; none otherwise.
std::optional<std::string> command_text_of(const ValidatedCommand& command);

struct ErrorOutcome {
  protocol::RuntimeError error;
  Outcome outcome;
  std::optional<AuditPermission> permission;
};

// PERMISSION_DENIED -> "denied" (with the denial when details name "required"
// and "reason"), CANCELLED -> "cancelled", anything else -> "rejected".
ErrorOutcome error_outcome(protocol::RuntimeError error);

}  // namespace orvex::runtime
