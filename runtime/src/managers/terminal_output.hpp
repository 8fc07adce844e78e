// The output pumps of a terminal run: each drains one pipe of the child to
// its end, keeping bytes up to the limit shared by both streams, and either
// collects them or forwards each kept read as a "terminal.output" event.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "command_cache.hpp"
#include "ndjson_writer.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::runtime {

inline constexpr std::size_t kPumpBufferBytes = 8192;

// Shared by the run and its two pumps.
struct TerminalOutputState {
  std::string command_id;
  std::shared_ptr<EventSink> sink;
  std::shared_ptr<CurrentRequestId> request_id;  // read anew for every event
  std::uint64_t limit = 0;                       // bytes kept, both streams together
  std::atomic<std::uint64_t> seq{0};             // the last event's number
  std::atomic<std::uint64_t> total{0};           // bytes read, kept or not
  bool stream = false;                           // forward as events, else collect
};

struct PumpResult {
  std::string text;  // collected bytes as UTF-8, invalid sequences replaced
  bool truncated = false;

  bool operator==(const PumpResult&) const = default;
};

// Reads `reader` (may be empty: nothing to read) to its end or to a read
// error. Whatever the limit, the pipe is drained: bytes beyond it are dropped.
PumpResult terminal_output_pump(UniqueFd reader, std::string_view stream_name,
                                const std::shared_ptr<TerminalOutputState>& state);

}  // namespace orvex::runtime
