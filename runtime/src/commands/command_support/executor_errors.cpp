#include "commands/command_support/executor_errors.hpp"

namespace orvex::runtime {

protocol::RuntimeError resolved_path_missing(std::string_view key) {
  if (key == "path_read") return protocol::runtime_error(protocol::ErrorCode::Internal, "çözülmüş okuma yolu bulunamadı");
  if (key == "cwd") return protocol::runtime_error(protocol::ErrorCode::Internal, "çözülmüş cwd bulunamadı");
  return protocol::runtime_error(protocol::ErrorCode::Internal, "çözülmüş yol bulunamadı");
}

std::uint64_t whole_millis(std::chrono::nanoseconds duration) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

protocol::RuntimeError step_timeout(std::string_view message, std::chrono::nanoseconds timeout) {
  return protocol::with_details(protocol::runtime_error(protocol::ErrorCode::Timeout, std::string(message)),
                      protocol::Json{{"timeout_ms", whole_millis(timeout)}});
}

protocol::RuntimeError result_serialize_error(std::string_view error) {
  return protocol::runtime_error(protocol::ErrorCode::Internal, "sonuç serileştirilemedi: " + std::string(error));
}

}  // namespace orvex::runtime
