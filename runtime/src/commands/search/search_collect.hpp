// The walk of a code search: the candidate files below a folder, depth
// first in display-path order, leaving out links and the skipped folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/search/search_files.hpp"
#include "kit/deadline.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct SearchWalk {
  std::vector<SearchFile> files;
  std::uint32_t skipped = 0;  // entries left out: unreadable or links
  bool timed_out = false;
  bool truncated = false;
};

// Collects the files below the folder `relative` (empty for the search root)
// of the search root `root_fd`, shown as `display`. Folders are opened
// relative to the root and never through a link, so every entry met lies
// inside the workspace. A folder that cannot be opened or listed fails with
// io_error for its display path. At most `max_files` files are kept; the
// next one met sets `truncated` and ends its folder, while the enclosing
// folders go on with their sub-folders. At the deadline `timed_out` and
// `truncated` are set and the walk ends.
protocol::Status collect_search_files(int root_fd, const std::string& relative, const std::string& display,
                            SearchWalk& walk, std::uint32_t max_files, const Deadline& deadline);

}  // namespace orvex::runtime
