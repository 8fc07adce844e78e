// Deadlines on the monotonic clock. An empty Deadline never passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace orvex::platform {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// now + `timeout`; a sum beyond the clock's range gives no deadline.
Deadline deadline_after(std::chrono::nanoseconds timeout);
Deadline deadline_after_ms(std::uint64_t timeout_ms);

inline bool deadline_passed(const Deadline& deadline) {
  return deadline && std::chrono::steady_clock::now() >= *deadline;
}

}  // namespace orvex::platform
