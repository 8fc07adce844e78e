// Reading a whole regular file from an open descriptor, with a size limit.
// A FIFO, device or folder is refused after the open, so a caller that
// opened with O_NONBLOCK never waits on one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace orvex::platform {

struct ReadFault {
  enum class Kind { Io, NotRegular, TooLarge };
  Kind kind;
  // Io: the errno of the failing call; NotRegular: EISDIR for a folder, else 0.
  int error_number = 0;
};

// The file's bytes; TooLarge as soon as more than `max_bytes` were read.
std::expected<std::string, ReadFault> read_regular_file(int fd, std::size_t max_bytes = SIZE_MAX);

}  // namespace orvex::platform
