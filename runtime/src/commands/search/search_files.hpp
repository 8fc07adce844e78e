// Opening the objects of a code search below its root folder: by a path
// relative to the root's descriptor, refusing every symbolic link on the way
// (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS), so that a folder
// swapped for a link while the search runs never leads outside.
#pragma once

#include <cstdint>
#include <string>

#include "commands/command_support/read_buffer.hpp"
#include "platform/open_beneath.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::runtime {

// A candidate file: its display path, its path relative to the search root
// (raw name bytes; empty for a root that is itself the file) and whether the
// walk saw a regular file.
struct SearchFile {
  std::string display;
  std::string relative;
  bool regular = false;
};

using platform::open_beneath;

// Reads a regular file of at most `max_bytes` into `buffer` (reused from file
// to file; `size` receives the content's length) with as few reads as it
// takes: one when the file's size is what fstat told. False, and nothing to
// search, for anything else: not a regular file (the walk's view, then fstat
// of the opened descriptor, so a FIFO or device is never read), larger than
// the limit, or unreadable.
bool read_search_file(int root_fd, const SearchFile& file, std::uint64_t max_bytes,
                      PageBuffer& buffer, std::size_t& size);

}  // namespace orvex::runtime
