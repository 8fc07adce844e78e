/*
 * Replaces a file's content by writing a uniquely named sibling, setting its mode, syncing and
 * closing it, then renaming it over the target. The containing folder is synced afterwards.
 * Readers see either the old file or the complete new one. On any failure the temporary is
 * unlinked and the target keeps its old content.
 */
#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/fd_path.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::platform {
namespace {

std::string temporary_name(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  // The pid plus a per-process atomic counter keeps concurrent writers of one path from choosing
  // the same name; O_EXCL makes a leftover with that name fail with EEXIST.
  return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

std::expected<void, int> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, int> fill_and_flush(int fd, std::string_view content, mode_t mode) {
  // The mode is set again because the umask may have taken bits off.
  if (::fchmod(fd, mode) != 0) return std::unexpected(errno);
  if (auto written = write_all(fd, content); !written) return written;
  // The data reaches storage before the rename makes the name point at it.
  if (::fsync(fd) != 0) return std::unexpected(errno);
  return {};
}

void flush_folder(const std::string& path) {
  // split_last_name gives "." for a bare name, so the current folder is synced.
  UniqueFd folder(::open(split_last_name(path).folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
}

}  // namespace

std::expected<void, int> replace_file(const std::string& path, std::string_view content, mode_t mode) {
  const std::string temporary = temporary_name(path);
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(errno);
  auto filled = fill_and_flush(fd.get(), content, mode);
  // release stops UniqueFd from closing again, and close is checked because it can report a
  // deferred write error.
  if (filled && ::close(fd.release()) != 0) filled = std::unexpected(errno);
  if (filled && ::rename(temporary.c_str(), path.c_str()) != 0) filled = std::unexpected(errno);
  if (!filled) {
    ::unlink(temporary.c_str());
    return filled;
  }
  // Syncing the folder makes the rename durable; its failure is ignored.
  flush_folder(path);
  return {};
}

}  // namespace orvex::platform
