// The output pumps of a child: each drains one pipe of the child to its end,
// keeping bytes up to a limit shared by both streams, and either collects
// them or forwards each kept read as an event ("terminal.output",
// "process.output"). A pump can be abandoned: it then stops reading at once,
// which frees it from a pipe that a runaway descendant keeps open.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "pipeline/command_cache.hpp"
#include "protocol/ndjson_writer.hpp"
#include "kit/cancel_token.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::runtime {

inline constexpr std::size_t kPumpBufferBytes = 8192;
inline constexpr std::uint64_t kNoOutputLimit = std::numeric_limits<std::uint64_t>::max();

// Shared by a run and its two pumps.
struct OutputPumpState {
  std::string command_id;
  std::shared_ptr<protocol::EventSink> sink;
  std::shared_ptr<CurrentRequestId> request_id;  // read anew for every event
  std::string event_name;                        // of forwarded chunks
  std::uint64_t limit = kNoOutputLimit;          // bytes kept, both streams together
  std::atomic<std::uint64_t> seq{0};             // the last event's number
  std::atomic<std::uint64_t> total{0};           // bytes read, kept or not
  bool stream = false;                           // forward as events, else collect
  CancelToken abandon;                           // fired: the pumps stop reading

  // The number of the next event of this run (the first is 1).
  std::uint64_t next_seq() { return seq.fetch_add(1) + 1; }
};

struct PumpResult {
  std::string text;  // collected bytes as UTF-8, invalid sequences replaced
  bool truncated = false;

  bool operator==(const PumpResult&) const = default;
};

// Reads `reader` (may be empty: nothing to read) to its end, a read error or
// the abandonment. Whatever the limit, the pipe is drained: bytes beyond it
// are dropped. A chunk cut at the limit may end inside a character, whose
// remains become U+FFFD.
PumpResult output_pump(platform::UniqueFd reader, std::string_view stream_name,
                       const std::shared_ptr<OutputPumpState>& state);

}  // namespace orvex::runtime
