// code.search: the blocking search job over the workspace.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "commands/search/search_pattern.hpp"
#include "commands/search/search_result.hpp"
#include "commands/search/search_limits.hpp"
#include "kit/job_cancel_flag.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// How a search runs: a flag that ends it early (for a cancelled command,
// whose answer is dropped) and the most threads it searches files on.
struct SearchRun {
  std::optional<JobCancelFlag> cancel{};
  std::size_t max_threads = 0;  // 0: one per core, within search_helper_budget()
};

// Searches the file or folder `absolute` (shown as `display`) inside the
// canonical workspace `root`. A folder is walked (search_collect.hpp); the
// files are taken in display-path order, protected, generated and (with a
// glob) unselected files skipped, each regular file of at most
// max_file_bytes read whole and, when it holds no byte 0 and is UTF-8,
// searched line by line. Hits are sorted by path, line and column. Files
// are searched on several threads and taken in that order, so the answer
// does not depend on the number of threads.
//
// The deadline is now + `timeout`; at the deadline the search succeeds with
// what it found, `timed_out` and `truncated` set. Fails only when the root
// cannot be examined (io_error, NOT_FOUND when missing) or a folder cannot
// be listed. A root that is a link, or that lies outside `root`, is not
// read: no hits, one skipped.
protocol::Result<SearchResult> run_search(const std::string& root, const std::string& absolute,
                                const std::string& display, const std::string& query,
                                const std::optional<std::string>& glob,
                                const SearchPattern& pattern, const SearchLimits& limits,
                                std::chrono::nanoseconds timeout, const SearchRun& run = {});

}  // namespace orvex::runtime
