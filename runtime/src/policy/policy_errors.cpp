#include "policy/policy_errors.hpp"

#include <string>

namespace orvex::runtime {

namespace {

protocol::RuntimeError with_reason(protocol::ErrorCode code, std::string message, std::string_view reason) {
  return protocol::with_details(protocol::runtime_error(code, std::move(message)), protocol::Json{{"reason", reason}});
}

}  // namespace

protocol::RuntimeError policy_read_failed(std::string_view error) {
  return with_reason(protocol::ErrorCode::IoError, "policy.toml okunamadı: " + std::string(error),
                     "policy_read_failed");
}

protocol::RuntimeError policy_parse_failed(std::string_view error) {
  return with_reason(protocol::ErrorCode::Internal, "policy.toml ayrıştırılamadı: " + std::string(error),
                     "policy_parse_failed");
}

protocol::RuntimeError policy_version_unsupported(std::uint32_t version) {
  return with_reason(protocol::ErrorCode::Internal,
                     "policy.toml desteklenmeyen sürüm: " + std::to_string(version),
                     "policy_version_unsupported");
}

protocol::RuntimeError invalid_policy_decision(std::string_view key, std::string_view value) {
  std::string message = "policy.toml: `" + std::string(key) + "` geçersiz karar: ";
  message += value;
  return protocol::with_detail(with_reason(protocol::ErrorCode::Internal, std::move(message), "invalid_policy_decision"),
                     "field", key);
}

protocol::RuntimeError zero_ask_timeout() {
  return protocol::with_detail(with_reason(protocol::ErrorCode::Internal, "policy.toml: ask_timeout_secs 0 olamaz",
                                 "invalid_policy_decision"),
                     "field", "ask_timeout_secs");
}

protocol::RuntimeError invalid_policy_permission(std::string_view name) {
  return with_reason(protocol::ErrorCode::Internal, "policy.toml: bilinmeyen izin: " + std::string(name),
                     "invalid_policy_permission");
}

}  // namespace orvex::runtime
