// Reading folders relative to descriptors, never through a link.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fd_path.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::platform {

// One name of a folder, with the type the listing reports (DT_*, possibly
// DT_UNKNOWN on file systems that do not report it).
struct RawDirEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

// A folder a walk has still to read: its name inside an open parent folder.
struct FolderAt {
  std::shared_ptr<const UniqueFd> parent;  // keeps `parent_fd` open; none for the start
  int parent_fd = AT_FDCWD;
  std::string name;
};

// Opens the folder `name` inside the folder `parent_fd` for listing. A link
// there is never followed (ELOOP or ENOTDIR instead), so a folder swapped for
// a link is never entered.
OsResult<UniqueFd> open_subfolder(int parent_fd, const std::string& name);

// The entries of one folder in the order the file system gives them, "." and
// ".." left out. Reads through a fresh open of the folder, so the position of
// the caller's descriptor is never moved.
class DirReader {
 public:
  static OsResult<DirReader> open(int folder_fd);

  DirReader(DirReader&& other) noexcept;
  DirReader& operator=(DirReader&& other) noexcept;
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;
  ~DirReader();

  // The next entry, none at the end, or the errno of a failed read.
  OsResult<std::optional<RawDirEntry>> next();

 private:
  explicit DirReader(DIR* stream) : stream_(stream) {}
  DIR* stream_ = nullptr;
};

// True when both describe the same object (device and inode).
bool same_object(const struct stat& first, const struct stat& second);

// Succeeds when the name `name` in the folder `folder_fd` (a final link not
// followed) is still the object `examined` describes; EAGAIN when another
// object took the name, or the errno of the failed look (ENOENT when gone).
OsResult<void> entry_is(int folder_fd, const std::string& name, const struct stat& examined);

// Calls `visit` with the name and DT_* type of every entry of the folder
// `folder_fd` in the order the file system gives them, "." and ".." left
// out, reading the descriptor itself in large batches (getdents64): its
// position moves, so it suits a descriptor opened for this walk and used
// only with *at calls afterwards. The errno of a failed read.
using EntryVisitor = std::function<void(std::string_view name, unsigned char type)>;
OsResult<void> read_entries(int folder_fd, const EntryVisitor& visit);

// The DT_* type of `entry`: the listing's own, or, when the listing gave none,
// that of fstatat without following a link.
OsResult<unsigned char> entry_type(int folder_fd, const RawDirEntry& entry);

}  // namespace orvex::platform
