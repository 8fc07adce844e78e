/*
 * Path helpers built on /proc/self/fd. fd_path reads a descriptor's link to learn its current
 * path, and reopen_fd opens the same object again with other flags. canonical_path chains
 * open_path_fd and fd_path so the kernel resolves links and dots. The other helpers split, join
 * and break up path text without touching the file system, except is_folder's stat.
 * canonical_or_self falls back to the input when resolution fails.
 */
#include "platform/fd_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvex::platform {

namespace {

constexpr std::size_t kFirstBuffer = 512;
constexpr std::size_t kMaxBuffer = 1 << 16;

std::string proc_fd_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

OsResult<std::string> fd_path(int fd) {
  const std::string link = proc_fd_name(fd);
  // readlink does not tell the length it needs: grow until the text fits.
  for (std::size_t size = kFirstBuffer; size <= kMaxBuffer; size *= 2) {
    std::string buffer(size, '\0');
    // readlink writes no terminator and truncates silently, so a result filling the whole buffer
    // may be cut off; only a shorter one is final. A 700-byte path fills 512, then fits in 1024.
    const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (got < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(got) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
  }
  // Even the 65536-byte buffer, reached after eight tries, was filled completely.
  return std::unexpected(ENAMETOOLONG);
}

OsResult<UniqueFd> open_path_fd(const std::string& path, int extra_flags) {
  // O_PATH yields a descriptor for locating the object without needing read permission on it.
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | extra_flags);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

OsResult<UniqueFd> reopen_fd(int fd, int flags) {
  // Opening the /proc link reaches the object the descriptor refers to even if it was renamed,
  // with flags that may differ from the original open.
  const int reopened = ::open(proc_fd_name(fd).c_str(), flags | O_CLOEXEC);
  if (reopened < 0) return std::unexpected(errno);
  return UniqueFd(reopened);
}

OsResult<std::string> canonical_path(const std::string& path) {
  auto fd = open_path_fd(path, 0);
  if (!fd) return std::unexpected(fd.error());
  return fd_path(fd->get());
}

PathTail split_last_name(const std::string& path) {
  const auto slash = path.rfind('/');
  // "a.txt" gives {".", "a.txt"}, "/etc" gives {"/", "etc"}, and "a/b/" gives {"a/b", ""}.
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string join_path(std::string_view base, std::string_view name) {
  std::string out(base);
  // An empty base yields "/name".
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string canonical_or_self(std::string_view path) {
  auto canonical = canonical_path(std::string(path));
  return canonical ? std::move(*canonical) : std::string(path);
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  // Empty pieces from doubled or trailing slashes are dropped: "/a//b/" gives {"/", "a", "b"}. The
  // <= lets the piece after the last slash be taken, since min turns npos into the end.
  if (path.starts_with('/')) out.push_back("/");
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

}  // namespace orvex::platform
