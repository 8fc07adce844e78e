/*
 * Builds RuntimeError values for each error situation and writes them as JSON error records. Error
 * codes map to wire names through a table indexed by enum value, so its order must follow
 * ErrorCode. The factories choose retryable and the structured details; with_detail merges one key
 * into the details, while with_details replaces them outright. Also turns errno values into
 * message text and into kind names.
 */
#include "protocol/runtime_error.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include "protocol/protocol_messages.hpp"

namespace orvex::protocol {

namespace {

// Fifteen names indexed by the ErrorCode value, so the position of each name must match its
// enumerator.
constexpr std::array<std::string_view, 15> kCodeNames = {
    "INVALID_REQUEST", "UNKNOWN_COMMAND", "PERMISSION_DENIED", "PATH_OUTSIDE_WORKSPACE",
    "NOT_FOUND",       "ALREADY_EXISTS",  "CONFLICT",          "PATCH_FAILED",
    "PROCESS_NOT_FOUND", "GIT_ERROR",     "LIMIT_EXCEEDED",    "IO_ERROR",
    "TIMEOUT",         "CANCELLED",       "INTERNAL",
};

void append_json_string(std::string& out, std::string_view text) {
  // Strict dump: a message with invalid UTF-8 throws Json::exception, which serialize_response
  // catches.
  out += Json(text).dump();
}

}  // namespace

std::string_view error_code_str(ErrorCode code) {
  return kCodeNames[static_cast<std::size_t>(code)];
}

RuntimeError runtime_error(ErrorCode code, std::string message) {
  // Through this factory only IoError, Timeout and Internal are retryable, and details start
  // empty.
  const bool retryable =
      code == ErrorCode::IoError || code == ErrorCode::Timeout || code == ErrorCode::Internal;
  return RuntimeError{code, std::move(message), retryable, std::nullopt};
}

RuntimeError invalid_request(std::string_view reason, std::string message) {
  // Details always start as an object holding the reason tag; invalid_field then adds a "field"
  // key beside it.
  return RuntimeError{ErrorCode::InvalidRequest, std::move(message), false,
                      Json{{"reason", reason}}};
}

RuntimeError invalid_field(std::string_view reason, std::string message, std::string_view field) {
  return with_detail(invalid_request(reason, std::move(message)), "field", field);
}

RuntimeError unknown_command(std::string_view type) {
  return RuntimeError{ErrorCode::UnknownCommand, messages::unknown_command(type), false,
                      Json{{"type", type}}};
}

RuntimeError cancelled_error() {
  return RuntimeError{ErrorCode::Cancelled, std::string(messages::kCommandCancelled), false, std::nullopt};
}

RuntimeError interrupted_error() {
  // Unlike runtime_error(Internal, ...), this sets its own details, with reason "interrupted".
  return RuntimeError{ErrorCode::Internal, std::string(messages::kCommandInterrupted), true,
                      Json{{"reason", "interrupted"}}};
}

RuntimeError with_detail(RuntimeError error, std::string_view key, Json value) {
  // Missing or non-object details are replaced by an empty object first. For example, details of
  // [1] followed by with_detail(e, "field", "x") gives {"field":"x"}.
  if (!error.details || !error.details->is_object()) error.details = Json::object();
  (*error.details)[std::string(key)] = std::move(value);
  return error;
}

RuntimeError with_details(RuntimeError error, Json value) {
  // Replaces the details outright with any JSON type, dropping earlier keys.
  error.details = std::move(value);
  return error;
}

void append_error_record(std::string& out, const RuntimeError& error) {
  out += "{\"code\":\"";
  // The code name is written between quotes without escaping, which works because every table
  // entry is plain uppercase letters and underscores.
  out += error_code_str(error.code);
  out += "\",\"message\":";
  append_json_string(out, error.message);
  out += error.retryable ? ",\"retryable\":true" : ",\"retryable\":false";
  if (error.details) {
    out += ",\"details\":";
    // Details are dumped strictly as well, so invalid UTF-8 inside them throws to the caller.
    out += error.details->dump();
  }
  out += '}';
}

std::string error_record(const RuntimeError& error) {
  std::string out;
  append_error_record(out, error);
  return out;
}

// The text has the form "<strerror text> (os error N)", so the raw number survives even where the
// text differs by platform.
std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

// Several errno values share one kind, for example EACCES and EPERM; any value not listed reads as
// "Uncategorized".
std::string_view io_error_kind(int error_number) {
  switch (error_number) {
    case ENOENT: return "NotFound";
    case EACCES: case EPERM: return "PermissionDenied";
    case ECONNREFUSED: return "ConnectionRefused";
    case ECONNRESET: return "ConnectionReset";
    case EHOSTUNREACH: return "HostUnreachable";
    case ENETUNREACH: return "NetworkUnreachable";
    case ECONNABORTED: return "ConnectionAborted";
    case ENOTCONN: return "NotConnected";
    case EADDRINUSE: return "AddrInUse";
    case EADDRNOTAVAIL: return "AddrNotAvailable";
    case ENETDOWN: return "NetworkDown";
    case EPIPE: return "BrokenPipe";
    case EEXIST: return "AlreadyExists";
    case EAGAIN: return "WouldBlock";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case EROFS: return "ReadOnlyFilesystem";
    case ELOOP: return "FilesystemLoop";
    case EINVAL: return "InvalidInput";
    case ETIMEDOUT: return "TimedOut";
    case ENOSPC: return "StorageFull";
    case ESPIPE: return "NotSeekable";
    case EDQUOT: return "QuotaExceeded";
    case EFBIG: return "FileTooLarge";
    case EBUSY: return "ResourceBusy";
    case EDEADLK: return "Deadlock";
    case EXDEV: return "CrossesDevices";
    case EMLINK: return "TooManyLinks";
    case ENAMETOOLONG: return "InvalidFilename";
    case ENOSYS: case EOPNOTSUPP: return "Unsupported";
    case ENOMEM: return "OutOfMemory";
    case EMFILE: case ENFILE: return "TooManyOpenFiles";
    case EIO: return "InputOutputError";
    case ESTALE: return "StaleNetworkFileHandle";
    case ETXTBSY: return "ExecutableFileBusy";
    case E2BIG: return "ArgumentListTooLong";
    case EINTR: return "Interrupted";
    case EINPROGRESS: return "InProgress";
    default: return "Uncategorized";
  }
}

}  // namespace orvex::protocol
