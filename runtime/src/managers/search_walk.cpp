/*
 * Searches file contents under a workspace path. The glob is compiled first, then the start is
 * opened without following links and checked against the root. Files are then collected from a
 * folder, or the start file is taken alone, and sorted by display path before scanning. Search
 * applies the skip rules and scans in that order, stopping on the deadline, on max_matches hits or
 * on max_files scanned files, and records timed_out or truncated in the shared SearchResult. Hits
 * are sorted at the end by path, line and column.
 */
#include "managers/search_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "managers/glob_match.hpp"
#include "managers/search_collect.hpp"
#include "managers/search_file_scan.hpp"
#include "managers/search_files.hpp"
#include "managers/search_protected.hpp"
#include "managers/search_text.hpp"
#include "params/file_failures.hpp"
#include "params/glob_pattern.hpp"
#include "platform/fd_path.hpp"
#include "workspace/handle_checks.hpp"

namespace orvex::runtime {

namespace {

std::string_view last_component(std::string_view display) {
  const std::size_t slash = display.rfind('/');
  return slash == std::string_view::npos ? display : display.substr(slash + 1);
}

bool glob_selects(const std::optional<GlobPattern>& glob, std::string_view display) {
  // No glob selects every file. Otherwise either form may match: for "src/a.rs" the glob is tried
  // on "src/a.rs" and then on "a.rs".
  return !glob || glob_matches(*glob, display) || glob_matches(*glob, last_component(display));
}

class Search {
 public:
  Search(const std::optional<GlobPattern>& glob, const SearchPattern& pattern,
         const SearchLimits& limits, const Deadline& deadline, SearchResult& result)
      : glob_(glob), limits_(limits), deadline_(deadline), result_(result),
        scanner_(pattern, limits, deadline) {
    buffer_.reserve(static_cast<std::size_t>(limits.max_file_bytes) + 1);
  }

  // The file loop over the sorted candidates.
  void search_files(int root_fd, const std::vector<SearchFile>& files) {
    for (const SearchFile& file : files) {
      if (deadline_passed(deadline_)) {
        result_.timed_out = true;
        break;
      }
      // Checked before each file: max_files counts files actually scanned, not candidates.
      if (result_.hits.size() >= limits_.max_matches || result_.scanned_files >= limits_.max_files) {
        result_.truncated = true;
        break;
      }
      // Skipped files are counted with a saturating increment, so the count never wraps.
      if (!search_file(root_fd, file)) saturating_increment(result_.skipped_files);
      // The scanner can set timed_out partway through a file.
      if (result_.timed_out) break;
      // Rechecked after the scan, so a file that reaches the limit stops the loop before another
      // file is read.
      if (result_.hits.size() >= limits_.max_matches) {
        result_.truncated = true;
        break;
      }
    }
  }

 private:
  // False when the file is skipped.
  bool search_file(int root_fd, const SearchFile& file) {
    if (is_protected_search_path(file.display) || path_component_matches(file.display)) return false;
    if (!glob_selects(glob_, file.display)) return false;
    std::size_t size = 0;
    if (!read_search_file(root_fd, file, limits_.max_file_bytes, buffer_, size)) return false;
    const std::string_view content(buffer_.data(), size);
    const ContentKind kind = classify_content(content);
    // Binary and non-UTF-8 content is skipped and does not count as scanned. Pure ASCII is flagged
    // to the scanner.
    if (kind == ContentKind::Binary || kind == ContentKind::NotUtf8) return false;
    saturating_increment(result_.scanned_files);
    scanner_.scan(content, kind == ContentKind::Ascii, file.display, result_);
    return true;
  }

  // Search holds references only, so it must not outlive run_search's locals; it is used as a
  // temporary.
  const std::optional<GlobPattern>& glob_;
  const SearchLimits& limits_;
  const Deadline& deadline_;
  SearchResult& result_;
  FileScanner scanner_;
  std::string buffer_;  // the file being searched, reused
};

// Hits are ordered by path, then line, then column; stable_sort keeps the scan order for equal
// keys.
void sort_hits(std::vector<SearchHit>& hits) {
  std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
    if (a.path != b.path) return a.path < b.path;
    if (a.line != b.line) return a.line < b.line;
    return a.col < b.col;
  });
}

}  // namespace

Result<SearchResult> run_search(const std::string& root, const std::string& absolute,
                                const std::string& display, const std::string& query,
                                const std::optional<std::string>& glob,
                                const SearchPattern& pattern, const SearchLimits& limits,
                                std::chrono::nanoseconds timeout) {
  const Deadline deadline = deadline_after(timeout);
  const std::string mode(search_mode_name(search_pattern_mode(pattern)));
  std::optional<GlobPattern> compiled;
  if (glob) {
    auto parsed = parse_glob(*glob);
    if (!parsed) {
      return fail(invalid_field("invalid_params", "geçersiz glob: " + glob_error_text(parsed.error()), "glob"));
    }
    compiled = std::move(*parsed);
  }
  auto root_fd = open_path_fd(absolute, O_NOFOLLOW);
  if (!root_fd) return fail(io_error(display, root_fd.error()));
  struct stat info {};
  if (::fstat(root_fd->get(), &info) != 0) return fail(io_error(display, errno));
  // A start that is a link, or one whose descriptor fails the root check, gives unread_root_result
  // instead of an error.
  if (S_ISLNK(info.st_mode) || !check_handle_path(root, root_fd->get())) {
    return unread_root_result(query, mode);
  }
  SearchResult result;
  result.query = query;
  result.mode = mode;
  SearchWalk walk;
  if (S_ISDIR(info.st_mode)) {
    // Collection is bounded by max_files and the deadline, and sets the walk's skipped, timed_out
    // and truncated flags copied below.
    auto collected = collect_search_files(root_fd->get(), "", display, walk, limits.max_files, deadline);
    if (!collected) return fail(std::move(collected.error()));
  } else {
    // A non-folder start is searched as the only file, marked by whether it is a regular file.
    walk.files.push_back(SearchFile{display, "", S_ISREG(info.st_mode)});
  }
  result.skipped_files = walk.skipped;
  result.timed_out = walk.timed_out;
  result.truncated = walk.truncated;
  // Sorted before use: the walk's order only decides which files it kept.
  std::stable_sort(walk.files.begin(), walk.files.end(),
                   [](const SearchFile& a, const SearchFile& b) { return a.display < b.display; });
  Search(compiled, pattern, limits, deadline, result).search_files(root_fd->get(), walk.files);
  // A timed-out search is always reported as truncated as well.
  if (result.timed_out) result.truncated = true;
  sort_hits(result.hits);
  return result;
}

}  // namespace orvex::runtime
