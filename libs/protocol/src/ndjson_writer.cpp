#include "protocol/ndjson_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/protocol_messages.hpp"

namespace orvex::protocol {

namespace {

// Writes all of `bytes`, retrying short writes and EINTR; errno text on failure.
std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (written == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> NdjsonWriter::write_line(std::string_view line) {
  // Small lines go out in one buffer; large ones are written in place, the
  // line feed after them, without copying the line.
  constexpr std::size_t kCopyLimit = 64 * 1024;
  std::lock_guard lock(mutex_);
  if (line.size() < kCopyLimit) {
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    return write_all(fd_, buffer);
  }
  if (auto written = write_all(fd_, line); !written) return written;
  return write_all(fd_, "\n");
}

void StdoutEventSink::emit(std::string line) {
  auto written = writer_->write_line(line);
  if (!written) log_diagnostic(std::string(kLogPrefix) + messages::event_not_written(written.error()));
}

void log_diagnostic(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  (void)write_all(2, line);
}

}  // namespace orvex::protocol
