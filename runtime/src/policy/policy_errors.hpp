// The errors that refuse a start because of the policy file. All retryable.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// IO_ERROR "policy.toml okunamadı: {error}", reason "policy_read_failed".
protocol::RuntimeError policy_read_failed(std::string_view error);

// INTERNAL "policy.toml ayrıştırılamadı: {error}", reason "policy_parse_failed".
protocol::RuntimeError policy_parse_failed(std::string_view error);

// INTERNAL "policy.toml desteklenmeyen sürüm: {version}".
protocol::RuntimeError policy_version_unsupported(std::uint32_t version);

// INTERNAL "policy.toml: `{key}` geçersiz karar: {value}", with the field.
protocol::RuntimeError invalid_policy_decision(std::string_view key, std::string_view value);

// INTERNAL "policy.toml: ask_timeout_secs 0 olamaz", same reason as above.
protocol::RuntimeError zero_ask_timeout();

// INTERNAL "policy.toml: bilinmeyen izin: {name}".
protocol::RuntimeError invalid_policy_permission(std::string_view name);

}  // namespace orvex::runtime
