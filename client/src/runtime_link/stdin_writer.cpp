/*
 * Writes newline-terminated lines to a child's standard input through a non-blocking pipe, and
 * waits in poll whenever the pipe is full. Two locks split the work. write_mutex_ is held for a
 * whole line and serialises writers. state_mutex_ guards only the closed_ flag. close() sets the
 * flag, signals the eventfd so that a poll in progress returns, and only then takes write_mutex_
 * to release the descriptor, so the descriptor is not closed under a running write.
 */
#include "runtime_link/stdin_writer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace orvex::client::runtime_link {

StdinWriter::StdinWriter(orvex::platform::UniqueFd fd)
    : fd_(std::move(fd)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // In non-blocking mode a full pipe makes write() return EAGAIN instead of stalling, so the loop
  // can wait in poll on the pipe and the eventfd together.
  if (fd_) ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
}

std::expected<void, LineWriteError> StdinWriter::write_line(std::string_view line) {
  std::lock_guard hold(write_mutex_);
  // The line and its newline are built into one buffer, so the write loop sends them together.
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');
  return write_all(whole);
}

// Runs under write_mutex_: close() cannot free the descriptor before it has
// taken write_mutex_, so the descriptor stays valid here; close() wakes the
// poll through the eventfd first.
std::expected<void, LineWriteError> StdinWriter::write_all(std::string_view bytes) {
  {
    std::lock_guard lock(state_mutex_);
    if (closed_ || !fd_) return std::unexpected(LineWriteError{WriteFailure::Closed, "closed"});
  }
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd_.get(), bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
      continue;
    }
    if (wrote == 0) return std::unexpected(LineWriteError{WriteFailure::Io, "write accepted zero bytes"});
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return std::unexpected(LineWriteError{WriteFailure::Io, std::strerror(errno)});
    // Any event on the eventfd means close() was called. It is checked after every wakeup: a
    // wakeup by POLLOUT alone retries the write, while a wakeup by close() ends the write even if
    // bytes remain.
    pollfd waits[2] = {{fd_.get(), POLLOUT, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
      return std::unexpected(LineWriteError{WriteFailure::Io, std::strerror(errno)});
    }
    if (waits[1].revents != 0) return std::unexpected(LineWriteError{WriteFailure::Closed, "closed"});
  }
  return {};
}

void StdinWriter::close() {
  {
    std::lock_guard lock(state_mutex_);
    if (closed_) return;
    closed_ = true;
  }
  const std::uint64_t one = 1;
  // Nothing reads the eventfd, so after one close() it stays readable and any later poll on it
  // returns at once.
  if (wake_ && ::write(wake_.get(), &one, sizeof one) < 0) {
    // The eventfd cannot overflow from one write; nothing to do.
  }
  // Waiting for write_mutex_ here lets a blocked writer see the eventfd and return before the
  // descriptor is reset.
  std::lock_guard hold(write_mutex_);
  fd_.reset();
}

}  // namespace orvex::client::runtime_link
