#include "platform/output_pump.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fd_wait.hpp"

namespace orvex::platform {

namespace {

// One read of n bytes: counted, then kept up to the room left under the limit.
void take_read(OutputBudget& budget, const ChunkSink& forward, std::string_view bytes,
               PumpedBytes& result) {
  const std::uint64_t before = budget.total.fetch_add(bytes.size());
  if (before >= budget.limit) {
    result.truncated = true;
    return;
  }
  const std::uint64_t room = budget.limit - before;
  if (room < bytes.size()) {
    result.truncated = true;
    bytes = bytes.substr(0, static_cast<std::size_t>(room));
  }
  if (forward) forward(bytes);
  else result.bytes.append(bytes);
}

// One read of the non-blocking pipe: the byte count, 0 at the end of the
// stream or after the abandonment, -1 on a read error. Waits only when the
// pipe is empty, so a busy pipe costs one system call per read.
ssize_t read_some(int fd, char* buffer, std::size_t size, const WaitInterrupt& abandon) {
  while (true) {
    if (abandon.raised()) return 0;
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return -1;
    if (wait_fd_ready(fd, std::nullopt, &abandon).cancelled) return 0;
  }
}

}  // namespace

PumpedBytes pump_output(UniqueFd reader, OutputBudget& budget, const ChunkSink& forward,
                        const WaitInterrupt& abandon) {
  PumpedBytes result;
  if (!reader.valid()) return result;
  // Only this process holds the read end, so its flags are ours to change.
  const int flags = ::fcntl(reader.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(reader.get(), F_SETFL, flags | O_NONBLOCK);
  std::vector<char> buffer(kPumpBufferBytes, '\0');
  while (true) {
    const ssize_t got = read_some(reader.get(), buffer.data(), buffer.size(), abandon);
    if (got <= 0) break;  // end of the stream, a read error or abandoned: what was read stays
    take_read(budget, forward, std::string_view(buffer.data(), static_cast<std::size_t>(got)),
              result);
  }
  return result;
}

}  // namespace orvex::platform
