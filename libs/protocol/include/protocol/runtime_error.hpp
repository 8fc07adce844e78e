// RuntimeError: the one failure value of the runtime, and its wire record.
//
// Every failure that reaches the client travels as a RuntimeError: a code from
// a closed list, a Turkish message, a retryable flag and optional details
// (usually an object with a snake_case "reason").
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/json.hpp"

namespace orvex::protocol {

enum class ErrorCode : std::uint8_t {
  InvalidRequest,
  UnknownCommand,
  PermissionDenied,
  PathOutsideWorkspace,
  NotFound,
  AlreadyExists,
  Conflict,
  PatchFailed,
  ProcessNotFound,
  GitError,
  LimitExceeded,
  IoError,
  Timeout,
  Cancelled,
  Internal,
};

// The upper snake case wire name of a code ("INVALID_REQUEST").
std::string_view error_code_str(ErrorCode code);

struct RuntimeError {
  ErrorCode code = ErrorCode::Internal;
  std::string message;
  bool retryable = false;
  std::optional<Json> details;

  bool operator==(const RuntimeError&) const = default;
};

template <typename T>
using Result = std::expected<T, RuntimeError>;
using Status = std::expected<void, RuntimeError>;

inline std::unexpected<RuntimeError> fail(RuntimeError error) {
  return std::unexpected<RuntimeError>(std::move(error));
}

// An error without details; retryable exactly for IO_ERROR, TIMEOUT, INTERNAL.
RuntimeError runtime_error(ErrorCode code, std::string message);

// INVALID_REQUEST, not retryable, details {"reason": reason}.
RuntimeError invalid_request(std::string_view reason, std::string message);

// INVALID_REQUEST, not retryable, details {"field": field, "reason": reason}.
RuntimeError invalid_field(std::string_view reason, std::string message, std::string_view field);

// UNKNOWN_COMMAND "bilinmeyen komut: {type}", details {"type": type}.
RuntimeError unknown_command(std::string_view type);

// CANCELLED "komut iptal edildi", not retryable, no details.
RuntimeError cancelled_error();

// INTERNAL "komut yarıda kesildi", retryable, details {"reason": "interrupted"}.
RuntimeError interrupted_error();

// Inserts `key` into an object `details` (replacing a non-object).
RuntimeError with_detail(RuntimeError error, std::string_view key, Json value);

// Replaces `details` whole.
RuntimeError with_details(RuntimeError error, Json value);

// The wire record {"code","message","retryable"[,"details"]} in this order.
// Throws nlohmann::json::type_error when a text is not valid UTF-8.
void append_error_record(std::string& out, const RuntimeError& error);
std::string error_record(const RuntimeError& error);

// An operating-system error text: "{strerror} (os error {errno})".
std::string os_error_text(int error_number);

// The I/O error kind name carried in details.kind ("NotFound", ...).
std::string_view io_error_kind(int error_number);

}  // namespace orvex::protocol
