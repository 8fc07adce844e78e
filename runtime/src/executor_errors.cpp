/*
 * Builds the runtime errors the executor reports: internal errors for a missing resolved path or
 * an unserializable result, and timeout errors that carry their limit in whole milliseconds.
 */
#include "executor_errors.hpp"

namespace orvex::runtime {

RuntimeError resolved_path_missing(std::string_view key) {
  // Each known key gets its own message, and any other key gets the general one.
  if (key == "path_read") return runtime_error(ErrorCode::Internal, "çözülmüş okuma yolu bulunamadı");
  if (key == "cwd") return runtime_error(ErrorCode::Internal, "çözülmüş cwd bulunamadı");
  return runtime_error(ErrorCode::Internal, "çözülmüş yol bulunamadı");
}

std::uint64_t whole_millis(std::chrono::nanoseconds duration) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  // duration_cast truncates, so 1.9 ms gives 1; a negative duration gives 0, so the unsigned cast
  // never wraps.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

RuntimeError step_timeout(std::string_view message, std::chrono::nanoseconds timeout) {
  return with_details(runtime_error(ErrorCode::Timeout, std::string(message)),
                      Json{{"timeout_ms", whole_millis(timeout)}});
}

RuntimeError result_serialize_error(std::string_view error) {
  return runtime_error(ErrorCode::Internal, "sonuç serileştirilemedi: " + std::string(error));
}

}  // namespace orvex::runtime
