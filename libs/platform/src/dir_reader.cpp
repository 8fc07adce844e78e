/*
 * Reads folder entries and skips "." and "..". DirReader does this through a DIR stream it owns,
 * and read_entries does it through raw getdents64 batches handed to a callback. DirReader::open
 * reopens "." so the stream gets a descriptor of its own, and closedir never closes the caller's
 * folder_fd. entry_type asks fstatat only when the listing gave DT_UNKNOWN. entry_is checks that a
 * name still refers to the device and inode recorded earlier.
 */
#include "platform/dir_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace orvex::platform {

namespace {

// True only for "." and ".."; names such as ".a" or "..x" fail because the byte after the dots
// must be the terminator.
bool is_dot_name(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

OsResult<UniqueFd> open_subfolder(int parent_fd, const std::string& name) {
  const int fd =
      ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

OsResult<DirReader> DirReader::open(int folder_fd) {
  // Reopening "." gives a new open file with its own read position, so listing leaves folder_fd's
  // position and lifetime alone.
  UniqueFd fresh(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fresh) return std::unexpected(errno);
  DIR* stream = ::fdopendir(fresh.get());
  if (stream == nullptr) return std::unexpected(errno);
  // The release comes only after fdopendir succeeds; if it fails, UniqueFd still closes the
  // descriptor.
  fresh.release();  // now owned by the stream
  return DirReader(stream);
}

DirReader::DirReader(DirReader&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}

DirReader& DirReader::operator=(DirReader&& other) noexcept {
  // The self-check matters because otherwise the stream being kept would be closed.
  if (this != &other) {
    if (stream_ != nullptr) ::closedir(stream_);
    stream_ = std::exchange(other.stream_, nullptr);
  }
  return *this;
}

DirReader::~DirReader() {
  if (stream_ != nullptr) ::closedir(stream_);
}

OsResult<std::optional<RawDirEntry>> DirReader::next() {
  for (;;) {
    // readdir returns null both at the end and on error, and only a nonzero errno tells them
    // apart, so errno must start at zero.
    errno = 0;
    const dirent* entry = ::readdir(stream_);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errno);
      return std::optional<RawDirEntry>{};
    }
    if (is_dot_name(entry->d_name)) continue;
    return std::optional<RawDirEntry>{RawDirEntry{entry->d_name, entry->d_type}};
  }
}

OsResult<void> read_entries(int folder_fd, const EntryVisitor& visit) {
  // The alignment lets each record be cast in place, and each record's d_reclen steps to the next
  // one within the bytes returned.
  alignas(dirent64) char buffer[32 * 1024];
  for (;;) {
    const ssize_t got = ::getdents64(folder_fd, buffer, sizeof buffer);
    // An interrupted call is simply retried; any other negative result ends the listing with its
    // errno.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno);
    if (got == 0) return {};
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (!is_dot_name(entry->d_name)) visit(entry->d_name, entry->d_type);
    }
  }
}

bool same_object(const struct stat& first, const struct stat& second) {
  // Identity is the device and inode pair, so two names for one hard-linked file count as the same
  // object.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

OsResult<void> entry_is(int folder_fd, const std::string& name, const struct stat& examined) {
  struct stat now {};
  if (::fstatat(folder_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(errno);
  }
  // The name now refers to a different object than the one examined, and this is reported as
  // EAGAIN rather than as a system error.
  if (!same_object(now, examined)) return std::unexpected(EAGAIN);
  return {};
}

OsResult<unsigned char> entry_type(int folder_fd, const RawDirEntry& entry) {
  if (entry.type != DT_UNKNOWN) return entry.type;
  struct stat info {};
  if (::fstatat(folder_fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(errno);
  }
  // IFTODT maps the file-type bits of st_mode onto the same DT_ values the listing uses.
  return static_cast<unsigned char>(IFTODT(info.st_mode));
}

}  // namespace orvex::platform
