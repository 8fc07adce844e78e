/*
 * Opens a walked file beneath the search root and reads it whole into a reusable buffer. open_file
 * reopens the root descriptor when the root is itself the file and otherwise opens the relative
 * path beneath it. read_search_file then insists on a regular file and a size within the limit,
 * and read_all fills the buffer.
 */
#include "commands/search/search_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fd_path.hpp"

namespace orvex::runtime {

namespace {

// Reads from `fd` until the end or until more than `max_bytes` were read.
bool read_all(int fd, std::uint64_t expected, std::uint64_t max_bytes, PageBuffer& buffer,
              std::size_t& size) {
  // One byte more than expected shows the end in the first read.
  std::size_t want = static_cast<std::size_t>(std::min(expected, max_bytes)) + 1;
  // Example: expected 100, max 1 MiB gives want 101; a read of 100 bytes is short and ends in one
  // call. A file that grew reads 101 and goes on.
  size = 0;
  for (;;) {
    buffer.reserve(size + want, size);
    const ssize_t got = ::read(fd, buffer.data() + size, want);
    if (got < 0) {
      // An interrupted read is retried.
      if (errno == EINTR) continue;
      return false;
    }
    size += static_cast<std::size_t>(got);
    // The limit is enforced on bytes read, so a file that grew past it after fstat still fails.
    if (size > max_bytes) return false;
    if (static_cast<std::size_t>(got) < want) return true;  // a short read: the end
    // The next request leaves room for exactly one byte past the limit, so a full read there makes
    // size exceed max_bytes.
    want = static_cast<std::size_t>(max_bytes + 1 - size);
  }
}

int open_file(int root_fd, const SearchFile& file) {
  // O_NONBLOCK keeps open from waiting if the path now names a FIFO; fstat then refuses it.
  constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
  if (file.relative.empty()) {
    auto reopened = platform::reopen_fd(root_fd, flags);
    // release hands the descriptor to the caller's UniqueFd.
    return reopened ? reopened->release() : -1;
  }
  return open_beneath(root_fd, file.relative, flags);
}

}  // namespace

bool read_search_file(int root_fd, const SearchFile& file, std::uint64_t max_bytes,
                      PageBuffer& buffer, std::size_t& size) {
  if (!file.regular) return false;
  platform::UniqueFd fd(open_file(root_fd, file));
  if (!fd) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The size is checked before any read.
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return false;
  return read_all(fd.get(), static_cast<std::uint64_t>(info.st_size), max_bytes, buffer, size);
}

}  // namespace orvex::runtime
