// The write end of a runtime child's standard input. Each line goes out whole
// under the writer's own lock, so lines of different threads never
// interleave; close() wakes a writer blocked on a full pipe, so stopping a
// child never waits for a runtime that has stopped reading.
#pragma once

#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace orvex::client::runtime_link {

enum class WriteFailure { Closed, Io };

struct LineWriteError {
  WriteFailure kind = WriteFailure::Io;
  std::string text;  // the I/O error's text ("Broken pipe", ...)
};

class StdinWriter {
 public:
  explicit StdinWriter(orvex::platform::UniqueFd fd);
  StdinWriter(const StdinWriter&) = delete;
  StdinWriter& operator=(const StdinWriter&) = delete;

  // Writes `line` and "\n". Closed after close().
  std::expected<void, LineWriteError> write_line(std::string_view line);

  // Closes the pipe (the child sees the end of its input); a write in
  // progress fails. Idempotent.
  void close();

 private:
  std::expected<void, LineWriteError> write_all(std::string_view bytes);

  std::mutex write_mutex_;  // one line at a time
  std::mutex state_mutex_;  // guards closed_ and the descriptor's life
  bool closed_ = false;
  orvex::platform::UniqueFd fd_;
  orvex::platform::UniqueFd wake_;  // eventfd raised by close()
};

}  // namespace orvex::client::runtime_link
