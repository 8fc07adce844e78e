/*
 * Searches one walked file and merges its result into the overall search. FileSearcher::search
 * resets a reusable FileOutcome, stops at the deadline or a cancel flag, and otherwise scans. scan
 * filters by protected paths, path components and the glob, reads the file into a buffer reused
 * between files, rejects binary or non-UTF-8 content and hands the rest to FileScanner.
 * take_file_outcome then counts the file, appends hits while room remains, and returns false once
 * the whole search must end.
 */
#include "commands/search/search_one_file.hpp"

#include <iterator>

#include "commands/search/glob_match.hpp"
#include "commands/command_support/search_protected.hpp"
#include "commands/search/search_text.hpp"

namespace orvex::runtime {

namespace {

std::string_view last_component(std::string_view display) {
  const std::size_t slash = display.rfind('/');
  return slash == std::string_view::npos ? display : display.substr(slash + 1);
}

bool glob_selects(const std::optional<GlobPattern>& glob, std::string_view display) {
  // The glob is tried on the full display path and on its last component, so a pattern for a bare
  // name can still select a file inside a folder.
  return !glob || glob_matches(*glob, display) || glob_matches(*glob, last_component(display));
}

bool limit_reached(const SearchLimits& limits, const SearchResult& result) {
  return result.hits.size() >= limits.max_matches || result.scanned_files >= limits.max_files;
}

}  // namespace

FileSearcher::FileSearcher(const std::optional<GlobPattern>& glob, const SearchPattern& pattern,
                           const SearchLimits& limits, const Deadline& deadline,
                           const std::optional<JobCancelFlag>& cancel)
    : glob_(glob), limits_(limits), deadline_(deadline), cancel_(cancel), scanner_(pattern, limits, deadline) {}

void FileSearcher::search(int root_fd, const SearchFile& file, FileOutcome& outcome) {
  // The outcome is reused from file to file, so the previous file's hits and flags are cleared
  // first.
  outcome.found.hits.clear();
  outcome.found.truncated = outcome.found.timed_out = false;
  // A stop is detected before the file is read.
  if (deadline_passed(deadline_) || (cancel_ && cancel_->is_set())) {
    outcome.state = FileOutcome::State::Stopped;
    return;
  }
  outcome.state = scan(root_fd, file, outcome.found) ? FileOutcome::State::Scanned : FileOutcome::State::Skipped;
}

// False when the file is skipped.
bool FileSearcher::scan(int root_fd, const SearchFile& file, SearchResult& found) {
  // The cheaper path filters run before any read.
  if (is_protected_search_path(file.display) || path_component_matches(file.display)) return false;
  if (!glob_selects(glob_, file.display)) return false;
  std::size_t size = 0;
  if (!read_search_file(root_fd, file, limits_.max_file_bytes, buffer_, size)) return false;
  const std::string_view content(buffer_.data(), size);
  const ContentKind kind = classify_content(content);
  // Binary and non-UTF-8 content is skipped, not scanned.
  if (kind == ContentKind::Binary || kind == ContentKind::NotUtf8) return false;
  scanner_.scan(content, kind == ContentKind::Ascii, file.display, found);
  return true;
}

bool take_file_outcome(FileOutcome& outcome, const SearchLimits& limits, SearchResult& result) {
  if (outcome.state == FileOutcome::State::Stopped) {
    result.timed_out = true;
    return false;
  }
  // Checked before counting: when scanned_files already equals max_files, the next outcome only
  // sets truncated and is not counted.
  if (limit_reached(limits, result)) {
    result.truncated = true;
    return false;
  }
  if (outcome.state == FileOutcome::State::Skipped) {
    saturating_increment(result.skipped_files);
    return true;
  }
  saturating_increment(result.scanned_files);
  SearchResult& found = outcome.found;
  // limit_reached was false, so room is at least one and never wraps.
  const std::size_t room = limits.max_matches - result.hits.size();
  const std::size_t taken = std::min(room, found.hits.size());
  result.hits.insert(result.hits.end(), std::make_move_iterator(found.hits.begin()),
                     std::make_move_iterator(found.hits.begin() + static_cast<std::ptrdiff_t>(taken)));
  // A full list ends the search even if the file had more hits.
  if (result.hits.size() >= limits.max_matches) {
    result.truncated = true;  // the file's hits beyond were never reached
    return false;
  }
  result.truncated = result.truncated || found.truncated;
  // A file that timed out ends the whole search.
  if (found.timed_out) {
    result.timed_out = result.truncated = true;
    return false;
  }
  return true;
}

}  // namespace orvex::runtime
