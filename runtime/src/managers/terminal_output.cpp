/*
 * Each pump reads one child pipe in fixed-size reads until end of stream or a read error, charging
 * every read against a byte total shared with the other pump, so the limit covers stdout and
 * stderr together. Kept bytes are either collected and turned into UTF-8 once at the end, or sent
 * at once as a numbered "terminal.output" event. Reading goes on after the limit is reached, with
 * the extra bytes dropped.
 */
#include "managers/terminal_output.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "protocol.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

void emit_chunk(TerminalOutputState& state, std::string_view stream_name, std::string_view bytes) {
  // fetch_add returns the old value, so the first event is numbered 1; both pumps share the
  // counter, so the two streams' events form one sequence.
  const std::uint64_t seq = state.seq.fetch_add(1) + 1;
  // Each chunk is converted on its own, so a character split across two reads may be replaced in
  // streamed output.
  Json data{{"chunk", utf8_lossy(bytes)}, {"stream", stream_name}};
  state.sink->emit(serialize_event(
      build_event(state.command_id, state.request_id->get(), "terminal.output", seq, std::move(data))));
}

// One read of n bytes: counted, then kept up to the room left under the limit.
void take_read(TerminalOutputState& state, std::string_view stream_name, std::string_view bytes,
               std::string& collected, bool& truncated) {
  // The atomic add claims this read's share before the check. With limit 10, total 8 and a 5-byte
  // read: before is 8, room is 2, two bytes are kept and truncated is set. The other pump then
  // sees before at 13 and drops its reads whole.
  const std::uint64_t before = state.total.fetch_add(bytes.size());
  if (before >= state.limit) {
    truncated = true;
    return;
  }
  const std::uint64_t room = state.limit - before;
  if (room < bytes.size()) {
    truncated = true;
    bytes = bytes.substr(0, static_cast<std::size_t>(room));
  }
  if (state.stream) emit_chunk(state, stream_name, bytes);
  else collected.append(bytes);
}

}  // namespace

PumpResult terminal_output_pump(UniqueFd reader, std::string_view stream_name,
                                const std::shared_ptr<TerminalOutputState>& state) {
  PumpResult result;
  if (!reader.valid()) return result;
  std::string collected;
  std::vector<char> buffer(kPumpBufferBytes, '\0');
  while (true) {
    const ssize_t got = ::read(reader.get(), buffer.data(), buffer.size());
    // A read interrupted by a signal is retried rather than taken as the end.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // end of the stream, or a read error: what was read stays
    take_read(*state, stream_name, std::string_view(buffer.data(), static_cast<std::size_t>(got)),
              collected, result.truncated);
  }
  // Converting once at the end keeps characters that were split across reads intact in collected
  // output.
  result.text = utf8_lossy(collected);
  return result;
}

}  // namespace orvex::runtime
