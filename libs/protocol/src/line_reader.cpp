/*
 * Splits a file descriptor's bytes into lines on '\n', reading through a fixed buffer whose unread
 * span, begin_ to end_, carries over between calls. next() returns one line, end of input, or a
 * failure for a read error, an overlong line or invalid UTF-8. A last line with no newline is
 * still returned once end of file is reached.
 */
#include "protocol/line_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/runtime_error.hpp"
#include "text/unicode.hpp"

namespace orvex::protocol {

LineReader::LineReader(int fd, std::size_t buffer_size, std::size_t max_line_bytes)
    : fd_(fd), max_line_bytes_(max_line_bytes), buffer_(buffer_size) {}

bool LineReader::fill() {
  // Resetting both indexes before reading means the whole buffer is reused; callers only refill
  // once every byte has been consumed.
  begin_ = end_ = 0;
  while (true) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      end_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    error_ = os_error_text(errno);
    return false;
  }
}

ReadResult LineReader::next() {
  std::string line;
  bool have_bytes = false;
  while (true) {
    if (begin_ == end_) {
      if (eof_ || !fill()) {
        if (!error_.empty()) return ReadFailure{error_};
        if (!have_bytes) return EndOfInput{};
        break;
      }
    }
    const char* start = buffer_.data() + begin_;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    if (newline == nullptr) {
      line.append(start, end_ - begin_);
      begin_ = end_;
      have_bytes = true;
      // The length is checked after each chunk without a newline, so memory stays near the limit
      // plus one buffer even if no newline ever comes.
      if (line.size() > max_line_bytes_) return ReadFailure{"line too long"};
      continue;
    }
    line.append(start, static_cast<std::size_t>(newline - start));
    begin_ += static_cast<std::size_t>(newline - start) + 1;
    // Only a '\r' just before the newline is removed, so "ab\r\n" reads as "ab". A trailing '\r'
    // at end of file stays.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > max_line_bytes_) return ReadFailure{"line too long"};
    break;
  }
  // UTF-8 is checked on the joined line, so a character split across two reads is judged whole.
  if (!text::is_valid_utf8(line)) return ReadFailure{"stream did not contain valid UTF-8"};
  return LineRead{std::move(line)};
}

}  // namespace orvex::protocol
