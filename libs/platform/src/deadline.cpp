/*
 * Turns a relative timeout into an absolute steady-clock deadline, or into an empty Deadline when
 * the sum would overflow the clock.
 */
#include "platform/deadline.hpp"

namespace orvex::platform {

Deadline deadline_after(std::chrono::nanoseconds timeout) {
  const auto now = std::chrono::steady_clock::now();
  if (timeout > std::chrono::steady_clock::time_point::max() - now) return std::nullopt;
  return now + timeout;
}

Deadline deadline_after_ms(std::uint64_t timeout_ms) {
  constexpr std::uint64_t kMaxMs =
      static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count() / 1'000'000);
  // At or above kMaxMs, the milliseconds would overflow once converted to nanoseconds, so the
  // deadline is left empty instead.
  if (timeout_ms >= kMaxMs) return std::nullopt;
  return deadline_after(std::chrono::milliseconds(timeout_ms));
}

}  // namespace orvex::platform
