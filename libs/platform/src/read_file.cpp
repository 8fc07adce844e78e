/*
 * Reads a whole regular file from an open descriptor into memory, refusing other kinds of file and
 * failing once more than max_bytes have arrived.
 */
#include "platform/read_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvex::platform {

std::expected<std::string, ReadFault> read_regular_file(int fd, std::size_t max_bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(ReadFault{ReadFault::Kind::Io, errno});
  if (!S_ISREG(info.st_mode))
    return std::unexpected(ReadFault{ReadFault::Kind::NotRegular, S_ISDIR(info.st_mode) ? EISDIR : 0});
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) return text;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFault{ReadFault::Kind::Io, errno});
    }
    text.append(buffer, static_cast<std::size_t>(count));
    // The limit is checked after appending, so one read may go past it before TooLarge; a file of
    // exactly max_bytes is accepted.
    if (text.size() > max_bytes) return std::unexpected(ReadFault{ReadFault::Kind::TooLarge});
  }
}

}  // namespace orvex::platform
