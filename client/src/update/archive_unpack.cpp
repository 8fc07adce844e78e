/*
 * Unpacks a gzip-compressed tar, read from one descriptor, into a folder given by another, entry
 * by entry. Every file-system call names a single component relative to an open folder descriptor.
 * unpack_archive opens the reader and hands each header to an Unpacker. The Unpacker vets the path
 * with entry_components, walks to the parent folder with open_parent, then writes a file, makes a
 * folder, makes a hard link or makes and records a symbolic link. It carries the remaining byte
 * budget, the entry count and the links made across entries; link targets are judged only after
 * the last entry, and any error stops the walk, leaving what was already written.
 */
#include "update/archive_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/unique_fd.hpp"
#include "update/entry_path.hpp"

namespace orvex::client::update {

namespace {

using orvex::platform::UniqueFd;
using Result = std::expected<void, std::string>;

// Lets unique_ptr release the libarchive reader with archive_read_free however unpack_archive
// returns.
struct ArchiveFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

// A symbolic link already made, kept for check_links: components is the link's own path inside the
// folder, target its text as the archive stored it.
struct PendingLink {
  std::vector<std::string> components;
  std::string target;
};

// archive_error_string can return null when libarchive recorded no message, hence the fallback
// text.
std::string archive_failure(const char* what, archive* reader) {
  const char* detail = archive_error_string(reader);
  return std::string(what) + ": " + (detail != nullptr ? detail : "unknown error");
}

// Reads errno, so it must be called straight after the failing system call, before another call
// can overwrite it.
std::string os_failure(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// The folder that holds the last component, walked name by name from the
// top without following a link; missing folders are made.
std::expected<UniqueFd, std::string> open_parent(int top_fd, const std::vector<std::string>& components) {
  // Works on a duplicate of the top descriptor, so replacing current never closes the caller's
  // descriptor. The last component is left out: for a, b, f it makes or opens a, then a/b, and
  // returns b; for a single name it returns the duplicate of the top itself.
  UniqueFd current(::fcntl(top_fd, F_DUPFD_CLOEXEC, 0));
  if (!current) return std::unexpected(os_failure("cannot open", "package folder"));
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const char* name = components[i].c_str();
    // EEXIST is accepted because an earlier entry may have made the folder; whether that name
    // really is a folder is settled by the O_DIRECTORY | O_NOFOLLOW open below.
    if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST)
      return std::unexpected(os_failure("cannot make", components[i]));
    // The open fails when the name is a symbolic link or a regular file, so a link made by an
    // earlier entry can never carry later writes outside the folder.
    UniqueFd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected("package entry goes through a link or a file: " + join_components(components));
    current = std::move(next);
  }
  return current;
}

Result write_file(archive* reader, int parent_fd, const std::string& name, mode_t mode, std::uint64_t& budget) {
  // O_EXCL refuses a name that already exists, so one entry cannot overwrite another or write
  // through a link left there; 0600 keeps the file private until fchmod sets its final bits.
  UniqueFd file(::openat(parent_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return std::unexpected(os_failure("cannot create", name));
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  std::uint64_t end = 0;
  for (;;) {
    // Each block comes with its own offset, and pwrite places it there, so gaps between blocks
    // stay unwritten.
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return std::unexpected(archive_failure("package is damaged", reader));
    // The budget is shared by all files of the package and is charged before any byte of a block
    // is written: with 10 bytes left, a 16-byte block is refused whole.
    if (offset < 0 || size > budget) return std::unexpected("package unpacks too large");
    budget -= size;
    const char* bytes = static_cast<const char*>(block);
    // pwrite may write less than asked; the loop resumes from done, retries on EINTR, and fails on
    // zero or any other error.
    for (std::size_t done = 0; done < size;) {
      const ssize_t wrote = ::pwrite(file.get(), bytes + done, size - done, offset + static_cast<off_t>(done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return std::unexpected(os_failure("cannot write", name));
      done += static_cast<std::size_t>(wrote);
    }
    end = std::max(end, static_cast<std::uint64_t>(offset) + size);
  }
  // Keeps only the read, execute and owner-write bits and always gives the owner read and write:
  // 0777 becomes 0755, 0444 becomes 0644, and 4755 loses its set-id bit to become 0755.
  if (::fchmod(file.get(), (mode & 0755) | 0600) != 0) return std::unexpected(os_failure("cannot set mode of", name));
  // The data is flushed before the entry counts as done; a failed flush is reported rather than
  // ignored.
  if (::fsync(file.get()) != 0) return std::unexpected(os_failure("cannot flush", name));
  return {};
}

// The source of a hard link follows the same path rules as entries and is reached by the same
// link-free walk, so a source under a symbolic link is refused.
Result hard_link(int top_fd, int parent_fd, const std::string& name, const char* source) {
  auto from = entry_components(source != nullptr ? source : "");
  if (!from || from->empty()) return std::unexpected("package hard link leaves the folder");
  auto from_parent = open_parent(top_fd, *from);
  if (!from_parent) return std::unexpected(from_parent.error());
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW makes a symbolic link at the source name count as not a regular file, so a
  // hard link can never capture a link.
  if (::fstatat(from_parent->get(), from->back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected("package hard link does not name a file of the package");
  // Flags 0 means linkat does not follow a link at the source either.
  if (::linkat(from_parent->get(), from->back().c_str(), parent_fd, name.c_str(), 0) != 0)
    return std::unexpected(os_failure("cannot link", name));
  return {};
}

// Holds the state of one archive's unpacking: the remaining byte budget, the entries still
// allowed, and the symbolic links made so far.
class Unpacker {
 public:
  Unpacker(archive* reader, int top_fd, const UnpackLimits& limits)
      : reader_(reader), top_fd_(top_fd), budget_(limits.max_bytes), entries_left_(limits.max_entries) {}

  Result entry(archive_entry* entry) {
    // Post-decrement: with max_entries 3, the first three calls see 3, 2 and 1, and the fourth
    // sees 0 and fails, which ends unpack_archive.
    if (entries_left_-- == 0) return std::unexpected("package has too many entries");
    const char* raw_path = archive_entry_pathname(entry);
    auto components = entry_components(raw_path != nullptr ? raw_path : "");
    if (!components) return std::unexpected(std::string("package entry leaves the folder: ") + (raw_path ? raw_path : ""));
    if (components->empty()) return {};  // the folder itself
    auto parent = open_parent(top_fd_, *components);
    if (!parent) return std::unexpected(parent.error());
    const std::string& name = components->back();
    // Tested before the type switch, so a hard-link entry never reaches write_file, whatever type
    // it carries.
    if (const char* source = archive_entry_hardlink(entry); source != nullptr)
      return hard_link(top_fd_, parent->get(), name, source);
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
        return write_file(reader_, parent->get(), name, archive_entry_perm(entry), budget_);
      case AE_IFDIR:
        return make_folder(parent->get(), name);
      case AE_IFLNK:
        // make_link takes the components so check_links can later see where the link sits.
        return make_link(parent->get(), std::move(*components), archive_entry_symlink(entry));
      default:
        return std::unexpected("package holds a device, FIFO or socket: " + join_components(*components));
    }
  }

  // Link targets are judged once every link of the package is known, since a
  // later link can change where an earlier target really leads.
  Result check_links() const {
    // The first failing link decides the error. By then every link is already on disk, so the
    // caller's cleanup must remove them.
    for (const auto& link : links_) {
      if (!link_target_inside(link.components, link.target, link_names_))
        return std::unexpected("package link leaves the folder: " + join_components(link.components));
    }
    return {};
  }

 private:
  // On EEXIST an existing folder is accepted, but not a link to one, since fstatat does not follow
  // it; a folder entry repeating one that open_parent or an earlier entry made is therefore no
  // error.
  Result make_folder(int parent_fd, const std::string& name) {
    if (::mkdirat(parent_fd, name.c_str(), 0755) == 0) return {};
    struct stat info {};
    if (errno == EEXIST && ::fstatat(parent_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
      return {};
    return std::unexpected(os_failure("cannot make folder", name));
  }

  // The link is made with its target as given. Later walks use O_NOFOLLOW and never pass through
  // it, and its target is judged only in check_links.
  Result make_link(int parent_fd, std::vector<std::string> components, const char* target) {
    if (target == nullptr || *target == '\0') return std::unexpected("package link has no target");
    if (::symlinkat(target, parent_fd, components.back().c_str()) != 0)
      return std::unexpected(os_failure("cannot make link", components.back()));
    // Joined paths such as "a/b" let link_target_inside tell when a target passes through a link.
    link_names_.insert(join_components(components));
    links_.push_back({std::move(components), target});
    return {};
  }

  archive* reader_;
  int top_fd_;
  std::uint64_t budget_;
  std::uint64_t entries_left_;
  std::vector<PendingLink> links_;
  std::set<std::string> link_names_;
};

}  // namespace

// Rewinds first, since the descriptor may already have been written or read; lseek must return
// exactly 0 for reading to begin at the package's first byte.
Result unpack_archive(int archive_fd, int folder_fd, const UnpackLimits& limits) {
  if (::lseek(archive_fd, 0, SEEK_SET) != 0) return std::unexpected("cannot read the downloaded package");
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  if (!reader) return std::unexpected("cannot read the package: out of memory");
  // Only gzip and tar are enabled; any other filter or format fails at open or at the first
  // header.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_fd(reader.get(), archive_fd, 1 << 16) != ARCHIVE_OK)
    return std::unexpected(archive_failure("package is not a tar.gz", reader.get()));
  Unpacker unpacker(reader.get(), folder_fd, limits);
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // A header read with ARCHIVE_WARN is still unpacked, and every check of Unpacker still applies
    // to it.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
      return std::unexpected(archive_failure("package is damaged", reader.get()));
    if (auto done = unpacker.entry(entry); !done) return done;
  }
  // Link targets are judged only once the last header has been read.
  return unpacker.check_links();
}

}  // namespace orvex::client::update
