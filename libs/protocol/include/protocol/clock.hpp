// Clock helpers shared by the request task, the audit log and identifiers.
#pragma once

#include <chrono>
#include <cstdint>

namespace orvex::protocol {

using MonoClock = std::chrono::steady_clock;
using MonoInstant = MonoClock::time_point;

// Whole milliseconds since `started`, saturating; 0 when the clock shows no progress.
std::uint64_t duration_ms(MonoInstant started);

// Whole milliseconds between two instants, saturating; 0 when `to` is not after `from`.
std::uint64_t millis_between(MonoInstant from, MonoInstant to);

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
std::uint64_t unix_time_ms();

}  // namespace orvex::protocol
