// The output pumps of a command's child, as the runtime runs them: the
// platform's pumps, whose kept bytes are either collected as text or
// forwarded as events ("terminal.output", "process.output").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "commands/command_support/current_request_id.hpp"
#include "kit/cancel_token.hpp"
#include "platform/output_pump.hpp"
#include "platform/unique_fd.hpp"
#include "protocol/ndjson_writer.hpp"

namespace orvex::runtime {

using platform::kNoOutputLimit;
using platform::kPumpBufferBytes;

// Shared by a run and its two pumps; `limit` and `total` are the budget of
// both streams together.
struct OutputPumpState : platform::OutputBudget {
  std::string command_id;
  std::shared_ptr<protocol::EventSink> sink;
  std::shared_ptr<CurrentRequestId> request_id;  // read anew for every event
  std::string event_name;                        // of forwarded chunks
  std::atomic<std::uint64_t> seq{0};             // the last event's number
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

// Pumps `reader` (may be empty: nothing to read) as platform::pump_output
// does, abandoned through `state->abandon`. A chunk cut at the limit may end
// inside a character, whose remains become U+FFFD.
PumpResult output_pump(platform::UniqueFd reader, std::string_view stream_name,
                       const std::shared_ptr<OutputPumpState>& state);

}  // namespace orvex::runtime
