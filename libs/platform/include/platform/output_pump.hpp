// The output pumps of a child: each drains one pipe of the child to its end,
// keeping bytes up to a budget shared by both streams, and either collects
// them or forwards each kept read. A pump can be abandoned: it then stops
// reading at once, which frees it from a pipe that a runaway descendant
// keeps open.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"
#include "platform/wait_interrupt.hpp"

namespace orvex::platform {

inline constexpr std::size_t kPumpBufferBytes = 8192;
inline constexpr std::uint64_t kNoOutputLimit = std::numeric_limits<std::uint64_t>::max();

// Shared by the pumps of one child.
struct OutputBudget {
  std::uint64_t limit = kNoOutputLimit;    // bytes kept, both streams together
  std::atomic<std::uint64_t> total{0};     // bytes read, kept or not
};

// Receives each kept read, in order.
using ChunkSink = std::function<void(std::string_view bytes)>;

struct PumpedBytes {
  std::string bytes;  // collected (empty when forwarded)
  bool truncated = false;
};

// Reads `reader` (may be empty: nothing to read) to its end, a read error or
// the abandonment. Whatever the limit, the pipe is drained: bytes beyond it
// are dropped, and a read cut at the limit is kept up to it. Kept bytes go to
// `forward` when it is set, else they are collected.
PumpedBytes pump_output(UniqueFd reader, OutputBudget& budget, const ChunkSink& forward,
                        const WaitInterrupt& abandon);

}  // namespace orvex::platform
