#include "commands/process/output_pump.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "kit/fd_wait.hpp"
#include "protocol/protocol.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

void emit_chunk(OutputPumpState& state, std::string_view stream_name, std::string_view bytes) {
  const std::uint64_t seq = state.next_seq();
  protocol::Json data{{"chunk", text::utf8_lossy(bytes)}, {"stream", stream_name}};
  state.sink->emit(protocol::serialize_event(
      protocol::build_event(state.command_id, state.request_id->get(), state.event_name, seq, std::move(data))));
}

// One read of n bytes: counted, then kept up to the room left under the limit.
void take_read(OutputPumpState& state, std::string_view stream_name, std::string_view bytes,
               std::string& collected, bool& truncated) {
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

// One read of the non-blocking pipe: the byte count, 0 at the end of the
// stream or after the abandonment, -1 on a read error. Waits only when the
// pipe is empty, so a busy pipe costs one system call per read.
ssize_t read_some(int fd, char* buffer, std::size_t size, const CancelToken& abandon) {
  while (true) {
    if (abandon.cancelled()) return 0;
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return -1;
    if (wait_fd_ready(fd, std::nullopt, &abandon).cancelled) return 0;
  }
}

}  // namespace

PumpResult output_pump(platform::UniqueFd reader, std::string_view stream_name,
                       const std::shared_ptr<OutputPumpState>& state) {
  PumpResult result;
  if (!reader.valid()) return result;
  // Only the runtime holds the read end, so its flags are ours to change.
  const int flags = ::fcntl(reader.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(reader.get(), F_SETFL, flags | O_NONBLOCK);
  std::string collected;
  std::vector<char> buffer(kPumpBufferBytes, '\0');
  while (true) {
    const ssize_t got = read_some(reader.get(), buffer.data(), buffer.size(), state->abandon);
    if (got <= 0) break;  // end of the stream, a read error or abandoned: what was read stays
    take_read(*state, stream_name, std::string_view(buffer.data(), static_cast<std::size_t>(got)),
              collected, result.truncated);
  }
  result.text = text::utf8_lossy(collected);
  return result;
}

}  // namespace orvex::runtime
