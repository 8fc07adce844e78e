// One file of a code search on its own, and the merge of its outcome into
// the search's result. A file is searched as if no file came before it; the
// merge, taking the files in order, cuts its hits to what max_matches
// leaves, so the result is that of one search over the files in turn.
#pragma once

#include <optional>
#include <string>

#include "commands/search/search_file_scan.hpp"
#include "commands/search/search_files.hpp"
#include "commands/command_support/read_buffer.hpp"
#include "commands/search/search_pattern.hpp"
#include "commands/search/search_result.hpp"
#include "commands/search/glob_pattern.hpp"
#include "commands/search/search_limits.hpp"
#include "kit/deadline.hpp"
#include "kit/job_cancel_flag.hpp"

namespace orvex::runtime {

struct FileOutcome {
  enum class State { Stopped, Skipped, Scanned };
  State state = State::Stopped;  // Stopped: not searched, at the deadline or cancelled
  SearchResult found;            // Scanned: its hits, truncated and timed_out
};

// Searches files one at a time, reusing its buffers; one per thread.
class FileSearcher {
 public:
  FileSearcher(const std::optional<GlobPattern>& glob, const SearchPattern& pattern,
               const SearchLimits& limits, const Deadline& deadline,
               const std::optional<JobCancelFlag>& cancel);

  void search(int root_fd, const SearchFile& file, FileOutcome& outcome);

 private:
  bool scan(int root_fd, const SearchFile& file, SearchResult& found);

  const std::optional<GlobPattern>& glob_;
  const SearchLimits& limits_;
  const Deadline& deadline_;
  const std::optional<JobCancelFlag>& cancel_;
  FileScanner scanner_;
  PageBuffer buffer_;  // the file being searched
};

// Takes the outcome of the next file into `result`; false when the search
// ends here (a limit reached, or the deadline).
bool take_file_outcome(FileOutcome& outcome, const SearchLimits& limits, SearchResult& result);

}  // namespace orvex::runtime
