/*
 * Builds the runtime's error records for failed file I/O and for timed-out file jobs, each with a
 * JSON details object. The errno overload turns the number into a kind name and an OS text, then
 * hands both to the string overload, which picks the error code.
 */
#include "commands/command_support/file_failures.hpp"

#include <cstdint>
#include <string>

#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

protocol::RuntimeError io_error(std::string_view display_path, std::string_view kind, std::string_view text) {
  // Only the exact kind "NotFound" maps to NotFound; every other kind, an empty one included,
  // becomes IoError.
  const protocol::ErrorCode code = kind == "NotFound" ? protocol::ErrorCode::NotFound : protocol::ErrorCode::IoError;
  protocol::RuntimeError error =
      protocol::runtime_error(code, std::string(display_path) + ": " + std::string(text));
  return protocol::with_details(std::move(error), protocol::Json{{"kind", kind}, {"path", display_path}});
}

protocol::RuntimeError io_error(std::string_view display_path, int error_number) {
  return io_error(display_path, protocol::io_error_kind(error_number), protocol::os_error_text(error_number));
}

protocol::RuntimeError file_op_timeout(std::chrono::nanoseconds timeout, std::string_view operation) {
  // A duration never runs below zero here; a negative one counts as 0.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  const std::uint64_t timeout_ms = millis > 0 ? static_cast<std::uint64_t>(millis) : 0;
  protocol::RuntimeError error =
      protocol::runtime_error(protocol::ErrorCode::Timeout, messages::operation_timed_out(operation));
  return protocol::with_details(std::move(error), protocol::Json{{"timeout_ms", timeout_ms}});
}

}  // namespace orvex::runtime
