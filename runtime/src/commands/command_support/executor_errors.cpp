/*
 * Builds the INTERNAL and TIMEOUT runtime errors of command execution. A timeout's detail is given
 * in whole milliseconds.
 */
#include "commands/command_support/executor_errors.hpp"

#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

protocol::RuntimeError resolved_path_missing(std::string_view key) {
  // Only "path_read" and "cwd" have their own messages; every other key shares the generic one.
  if (key == "path_read") return protocol::runtime_error(protocol::ErrorCode::Internal, std::string(messages::kResolvedReadPathMissing));
  if (key == "cwd") return protocol::runtime_error(protocol::ErrorCode::Internal, std::string(messages::kResolvedCwdMissing));
  return protocol::runtime_error(protocol::ErrorCode::Internal, std::string(messages::kResolvedPathMissing));
}

std::uint64_t whole_millis(std::chrono::nanoseconds duration) {
  // duration_cast truncates toward zero, so 1,999,999 ns gives 1.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  // Negative durations clamp to 0 instead of wrapping in the unsigned result.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

protocol::RuntimeError step_timeout(std::string_view message, std::chrono::nanoseconds timeout) {
  // The timeout goes into details as "timeout_ms"; for example, 2.5 s gives 2500.
  return protocol::with_details(protocol::runtime_error(protocol::ErrorCode::Timeout, std::string(message)),
                      protocol::Json{{"timeout_ms", whole_millis(timeout)}});
}

protocol::RuntimeError result_serialize_error(std::string_view error) {
  return protocol::runtime_error(protocol::ErrorCode::Internal, messages::result_not_serialized(error));
}

}  // namespace orvex::runtime
