/*
 * Runs one platform pump over a child's output stream. When the shared state says stream, each
 * chunk is sent at once as a numbered event through the state's sink. Otherwise only the kept
 * bytes are gathered and returned as lossy UTF-8 text.
 */
#include "commands/command_support/output_pump.hpp"

#include "kit/token_interrupt.hpp"
#include "protocol/protocol.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

void emit_chunk(OutputPumpState& state, std::string_view stream_name, std::string_view bytes) {
  // The counter lives in the state shared by both pumps, so events from both streams of one run
  // draw from a single rising sequence.
  const std::uint64_t seq = state.next_seq();
  protocol::Json data{{"chunk", text::utf8_lossy(bytes)}, {"stream", stream_name}};
  state.sink->emit(protocol::serialize_event(
      protocol::build_event(state.command_id, state.request_id->get(), state.event_name, seq, std::move(data))));
}

}  // namespace

PumpResult output_pump(platform::UniqueFd reader, std::string_view stream_name,
                       const std::shared_ptr<OutputPumpState>& state) {
  platform::ChunkSink forward;
  // With streaming off, forward stays empty and the bytes are only collected.
  if (state->stream)
    forward = [&state, stream_name](std::string_view bytes) { emit_chunk(*state, stream_name, bytes); };
  const TokenInterrupt abandon(state->abandon);
  platform::PumpedBytes pumped = platform::pump_output(std::move(reader), *state, forward, abandon);
  return {text::utf8_lossy(pumped.bytes), pumped.truncated};
}

}  // namespace orvex::runtime
