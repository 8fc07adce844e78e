// One entry of a directory listing: its workspace-relative path and what its
// own attributes say (a link is described as itself, never followed).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/json.hpp"

namespace orvex::runtime {

enum class EntryType { Symlink, Dir, File };

// "symlink", "dir" or "file".
std::string_view entry_type_name(EntryType type);

struct DirectoryEntry {
  std::string path;  // relative to the workspace root, "/" as separator
  EntryType type = EntryType::File;
  std::uint64_t size = 0;      // the entry's own size in bytes
  std::uint64_t modified = 0;  // last write, ms since 1970-01-01 UTC; 0 before

  bool operator==(const DirectoryEntry&) const = default;
};

// A link is a symlink, else a folder is a dir, and everything else (regular
// files, FIFOs, sockets, devices) is a file.
EntryType entry_type_of(const struct stat& info);

// Whole milliseconds since 1970 of `time`, saturating; 0 for earlier times.
std::uint64_t unix_millis(const struct timespec& time);

// The entry at `path` described by its own attributes `info` (from lstat).
DirectoryEntry make_directory_entry(std::string path, const struct stat& info);

// {"modified", "path", "size", "type"}.
protocol::Json to_json(const DirectoryEntry& entry);

}  // namespace orvex::runtime
