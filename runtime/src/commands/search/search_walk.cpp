/*
 * Runs one code search. The root is opened without following links, and a link, or a handle
 * outside the workspace, ends the search with the unread answer. A folder root is walked into a
 * SearchWalk, while a single-file root becomes one SearchFile. The walk's counters and flags seed
 * the result. The files are then sorted by display path and searched by one FileSearcher per
 * thread, with run_ordered passing each outcome to take_file_outcome in file order before the hits
 * are sorted.
 */
#include "commands/search/search_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "commands/search/search_collect.hpp"
#include "commands/search/search_one_file.hpp"
#include "commands/search/search_workers.hpp"
#include "commands/command_support/file_failures.hpp"
#include "commands/search/glob_pattern.hpp"
#include "messages/runtime_messages.hpp"
#include "platform/fd_path.hpp"
#include "workspace/handle_checks.hpp"

namespace orvex::runtime {

namespace {

// Files a thread may search ahead of the next one taken into the result.
constexpr std::size_t kAheadPerThread = 8;

std::size_t helpers_wanted(const SearchRun& run) {
  const std::size_t budget = search_helper_budget();
  // max_threads includes the calling thread, so 4 threads with a budget of 7 give 3 helpers, and 1
  // gives none.
  return run.max_threads == 0 ? budget : std::min(run.max_threads - 1, budget);
}

// Searches the sorted candidates on the calling thread and the helpers,
// taking their outcomes into `result` in order.
void search_files(int root_fd, const std::vector<SearchFile>& files,
                  const std::optional<GlobPattern>& glob, const SearchPattern& pattern,
                  const SearchLimits& limits, const Deadline& deadline, const SearchRun& run,
                  SearchResult& result) {
  // The calling thread searches too, so more than files.size() - 1 helpers would have nothing to
  // do.
  const std::size_t helpers = std::min(helpers_wanted(run), files.empty() ? 0 : files.size() - 1);
  // With 3 helpers there are 32 slots.
  const std::size_t window = kAheadPerThread * (helpers + 1);
  std::vector<FileSearcher> searchers;
  searchers.reserve(helpers + 1);
  // Each worker gets its own FileSearcher, because a searcher reuses its buffers from file to
  // file.
  for (std::size_t i = 0; i <= helpers; ++i) searchers.emplace_back(glob, pattern, limits, deadline, run.cancel);
  std::vector<FileOutcome> slots(std::min(window, files.size()));
  run_ordered(
      files.size(), helpers, slots.size(),
      [&](std::size_t worker, std::size_t index) {
        // File i writes to slot i mod slots.size(), so files that are a window apart share one
        // slot.
        searchers[worker].search(root_fd, files[index], slots[index % slots.size()]);
      },
      [&](std::size_t index) { return take_file_outcome(slots[index % slots.size()], limits, result); });
}

void sort_hits(std::vector<SearchHit>& hits) {
  std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
    // The sort is stable, so hits with the same path, line and column keep the order in which they
    // were taken.
    if (a.path != b.path) return a.path < b.path;
    if (a.line != b.line) return a.line < b.line;
    return a.col < b.col;
  });
}

}  // namespace

protocol::Result<SearchResult> run_search(const std::string& root, const std::string& absolute,
                                const std::string& display, const std::string& query,
                                const std::optional<std::string>& glob,
                                const SearchPattern& pattern, const SearchLimits& limits,
                                std::chrono::nanoseconds timeout, const SearchRun& run) {
  // The deadline is fixed first, so the glob parse and the folder walk count against the timeout.
  const Deadline deadline = deadline_after(timeout);
  const std::string mode(search_mode_name(search_pattern_mode(pattern)));
  std::optional<GlobPattern> compiled;
  if (glob) {
    auto parsed = parse_glob(*glob);
    if (!parsed) {
      return fail(protocol::invalid_field("invalid_params", messages::invalid_glob(glob_error_text(parsed.error())), "glob"));
    }
    compiled = std::move(*parsed);
  }
  // O_NOFOLLOW together with the S_ISLNK test below means a linked root is reported as skipped,
  // not followed.
  auto root_fd = platform::open_path_fd(absolute, O_NOFOLLOW);
  if (!root_fd) return fail(io_error(display, root_fd.error()));
  struct stat info {};
  if (::fstat(root_fd->get(), &info) != 0) return fail(io_error(display, errno));
  if (S_ISLNK(info.st_mode) || !check_handle_path(root, root_fd->get())) {
    // This is an answer, not an error: no hits, one file skipped.
    return unread_root_result(query, mode);
  }
  SearchResult result;
  result.query = query;
  result.mode = mode;
  SearchWalk walk;
  if (S_ISDIR(info.st_mode)) {
    // The walk stops at max_files and at the deadline, and records the skipped count and the
    // truncated and timed_out flags in walk.
    auto collected = collect_search_files(root_fd->get(), "", display, walk, limits.max_files, deadline);
    if (!collected) return fail(std::move(collected.error()));
  } else {
    // A file root is listed under its display path with an empty relative path. Its last field
    // records whether it is a regular file.
    walk.files.push_back(SearchFile{display, "", S_ISREG(info.st_mode)});
  }
  result.skipped_files = walk.skipped;
  result.timed_out = walk.timed_out;
  result.truncated = walk.truncated;
  // Sorted before use: the walk's order only decides which files it kept.
  std::stable_sort(walk.files.begin(), walk.files.end(),
                   [](const SearchFile& a, const SearchFile& b) { return a.display < b.display; });
  search_files(root_fd->get(), walk.files, compiled, pattern, limits, deadline, run, result);
  // A timed-out search is always reported as truncated too.
  if (result.timed_out) result.truncated = true;
  sort_hits(result.hits);
  return result;
}

}  // namespace orvex::runtime
