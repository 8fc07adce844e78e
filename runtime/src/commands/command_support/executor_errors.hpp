// Error builders of the command executor.
#pragma once

#include <chrono>
#include <string_view>

#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// INTERNAL, retryable: "çözülmüş yol bulunamadı" and its siblings by key.
protocol::RuntimeError resolved_path_missing(std::string_view key);

// TIMEOUT, retryable, details {"timeout_ms": n}.
protocol::RuntimeError step_timeout(std::string_view message, std::chrono::nanoseconds timeout);

// INTERNAL, retryable: "sonuç serileştirilemedi: {error}".
protocol::RuntimeError result_serialize_error(std::string_view error);

// Whole milliseconds of a duration, saturating.
std::uint64_t whole_millis(std::chrono::nanoseconds duration);

}  // namespace orvex::runtime
