// Failure records shared by the file jobs: an I/O failure on a path and the
// time-out of a file job. Cancellation uses cancelled_error.
#pragma once

#include <chrono>
#include <string_view>

#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// "{display_path}: {text}" with details {"kind": kind, "path": display_path};
// NOT_FOUND, not retryable, for the kind "NotFound", else IO_ERROR, retryable.
// For errors made by the runtime's own I/O layer (kind "WriteZero", ...).
protocol::RuntimeError io_error(std::string_view display_path, std::string_view kind, std::string_view text);

// The same for an operating-system error number: its kind name and the text
// "{strerror} (os error {errno})".
protocol::RuntimeError io_error(std::string_view display_path, int error_number);

// TIMEOUT, retryable, "{operation} zaman aşımına uğradı" with details
// {"timeout_ms": whole milliseconds of `timeout`}.
protocol::RuntimeError file_op_timeout(std::chrono::nanoseconds timeout, std::string_view operation);

}  // namespace orvex::runtime
