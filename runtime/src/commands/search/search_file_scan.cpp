/*
 * Scans one file's content without splitting it into lines. CandidateFinder gives an offset that
 * may lie in a matching line, line_at widens it to that line and its index, and LineMatcher's
 * matches become hits through build_hit. scan runs the loop and its stop conditions; take_matches
 * adds one line's hits under the same limits. The deadline, the total hit limit and the per-file
 * hit limit are checked in both.
 */
#include "commands/search/search_file_scan.hpp"

#include <cstring>

#include "commands/search/search_hits.hpp"
#include "commands/search/search_text.hpp"

namespace orvex::runtime {

namespace {

// A deadline stop always sets truncated together with timed_out.
void stop_at_deadline(SearchResult& result) { result.timed_out = result.truncated = true; }

// The line holding `offset`, given that `from` starts line `from_index`.
ContentLine line_at(std::string_view content, std::size_t from, std::size_t from_index,
                    std::size_t offset) {
  ContentLine line;
  // memrchr looks only in [from, offset), so the start never falls before `from`. Example: content
  // "ab\ncd", from 0, offset 4: the newline at 2 gives start 3, index 0 + 1 = 1, end 5.
  const void* newline = ::memrchr(content.data() + from, '\n', offset - from);
  line.start = newline == nullptr
                   ? from
                   : static_cast<std::size_t>(static_cast<const char*>(newline) - content.data()) + 1;
  line.index = from_index + count_newlines(content.substr(from, line.start - from));
  const std::size_t end = content.find('\n', offset);
  line.end = end == std::string_view::npos ? content.size() : end;
  return line;
}

}  // namespace

FileScanner::FileScanner(const SearchPattern& pattern, const SearchLimits& limits,
                         const Deadline& deadline)
    : limits_(limits),
      deadline_(deadline),
      mode_(search_mode_name(search_pattern_mode(pattern))),
      candidates_(pattern),
      matcher_(pattern) {}

void FileScanner::scan(std::string_view content, bool ascii, const std::string& display,
                       SearchResult& result) {
  candidates_.start_file(content, ascii);
  std::uint32_t file_hits = 0;
  std::size_t from = 0;       // start of the next line to consider
  std::size_t from_index = 0;  // its index
  for (;;) {
    if (deadline_passed(deadline_)) return stop_at_deadline(result);
    // `from` is always a line start here, as next requires.
    const std::size_t offset = candidates_.next(from);
    if (offset == std::string_view::npos) return;
    const ContentLine line = line_at(content, from, from_index, offset);
    if (!take_matches(content, line, display, result, file_hits)) return;
    if (result.hits.size() >= limits_.max_matches) {
      result.truncated = true;
      return;
    }
    // The last line ends the file before the per-file check, so truncated is set only when lines
    // remain.
    if (line.end >= content.size()) return;  // the last line
    if (file_hits >= limits_.max_matches_per_file) {
      result.truncated = true;  // lines remain
      return;
    }
    // The next search begins on the following line, so each line is matched at most once.
    from = line.end + 1;
    from_index = line.index + 1;
  }
}

bool FileScanner::take_matches(std::string_view content, const ContentLine& line,
                               const std::string& display, SearchResult& result,
                               std::uint32_t& file_hits) {
  // The "\r" of a CRLF line is stripped before matching, so it never appears in a match.
  const std::string_view text = strip_cr(content.substr(line.start, line.end - line.start));
  for (const LineMatch& match : matcher_.match(text)) {
    if (deadline_passed(deadline_)) {
      stop_at_deadline(result);
      return false;
    }
    // Checked before appending; a full limit ends this line with true, and scan then stops on its
    // own limit checks.
    if (result.hits.size() >= limits_.max_matches || file_hits >= limits_.max_matches_per_file) {
      result.truncated = true;
      break;
    }
    result.hits.push_back(build_hit(content, line, match, limits_, display, mode_));
    ++file_hits;
  }
  return true;
}

}  // namespace orvex::runtime
