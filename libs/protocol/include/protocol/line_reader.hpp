// Reads lines from a file descriptor through one fixed-size buffer.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace orvex::protocol {

struct LineRead {
  std::string text;  // without "\n" and one "\r" before it
};
struct EndOfInput {};
struct ReadFailure {
  std::string error;
};

using ReadResult = std::variant<LineRead, EndOfInput, ReadFailure>;

inline constexpr std::size_t kNoLineLimit = static_cast<std::size_t>(-1);

class LineReader {
 public:
  explicit LineReader(int fd, std::size_t buffer_size = 8192, std::size_t max_line_bytes = kNoLineLimit);

  // The next line; a line that is not valid UTF-8, or longer than the limit
  // (none by default), is a read failure.
  ReadResult next();

 private:
  bool fill();  // false at end of input; sets error_ on failure

  int fd_;
  std::size_t max_line_bytes_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::string error_;
};

}  // namespace orvex::protocol
