/*
 * Turns clock readings into whole unsigned milliseconds, never negative: elapsed time on the
 * monotonic clock, and wall-clock time since the Unix epoch.
 */
#include "protocol/clock.hpp"

namespace orvex::protocol {

std::uint64_t millis_between(MonoInstant from, MonoInstant to) {
  // An end not after the start gives 0; duration_cast truncates, so 1.9 ms gives 1.
  if (to <= from) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t duration_ms(MonoInstant started) { return millis_between(started, MonoClock::now()); }

std::uint64_t unix_time_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace orvex::protocol
