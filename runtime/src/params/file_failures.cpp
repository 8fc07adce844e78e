/*
 * Builds the runtime errors for failed file operations, carrying the path and kind, or the
 * timeout, in their details.
 */
#include "params/file_failures.hpp"

#include <cstdint>
#include <string>

namespace orvex::runtime {

RuntimeError io_error(std::string_view display_path, std::string_view kind, std::string_view text) {
  // Only the kind "NotFound" maps to NotFound. Every other kind becomes IoError, and the kind text
  // is still kept in the details.
  const ErrorCode code = kind == "NotFound" ? ErrorCode::NotFound : ErrorCode::IoError;
  RuntimeError error =
      runtime_error(code, std::string(display_path) + ": " + std::string(text));
  return with_details(std::move(error), Json{{"kind", kind}, {"path", display_path}});
}

RuntimeError io_error(std::string_view display_path, int error_number) {
  return io_error(display_path, io_error_kind(error_number), os_error_text(error_number));
}

RuntimeError file_op_timeout(std::chrono::nanoseconds timeout, std::string_view operation) {
  // A duration never runs below zero here; a negative one counts as 0.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  const std::uint64_t timeout_ms = millis > 0 ? static_cast<std::uint64_t>(millis) : 0;
  RuntimeError error =
      runtime_error(ErrorCode::Timeout, std::string(operation) + " zaman aşımına uğradı");
  return with_details(std::move(error), Json{{"timeout_ms", timeout_ms}});
}

}  // namespace orvex::runtime
