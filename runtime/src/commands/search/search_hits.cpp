/*
 * Builds one search hit from a matched line. The line number and column are 1-based and clamped
 * into 32 bits by saturate. preview_of steps back and forward over newlines with memrchr and find,
 * joins the lines without their "\r", and cuts the result to preview_max_chars characters.
 */
#include "commands/search/search_hits.hpp"

#include <cstring>
#include <limits>

#include "commands/search/search_text.hpp"

namespace orvex::runtime {

namespace {

std::uint32_t saturate(std::size_t value) {
  constexpr std::size_t max = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value < max ? value : max);
}

// The start of the line before the one starting at `start` (> 0).
std::size_t previous_line_start(std::string_view content, std::size_t start) {
  // start - 1 is the newline ending the previous line; memrchr searches [0, start - 1). Example:
  // "a\nb\nc", start 4: newline 3, search [0, 3) finds 1, result 2.
  const std::size_t newline = start - 1;
  const void* found = ::memrchr(content.data(), '\n', newline);
  return found == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(found) - content.data()) + 1;
}

std::size_t line_end(std::string_view content, std::size_t start) {
  const std::size_t newline = content.find('\n', start);
  return newline == std::string_view::npos ? content.size() : newline;
}

std::string preview_of(std::string_view content, const ContentLine& line, const SearchLimits& limits) {
  std::size_t first = line.start;
  // Stops at the file's start, so a hit near the top gets fewer lines before it.
  for (std::uint32_t k = 0; k < limits.context_before && first > 0; ++k) {
    first = previous_line_start(content, first);
  }
  std::size_t last_end = line.end;
  // last_end below content.size() means a "\n" follows, so the next line starts at last_end + 1.
  for (std::uint32_t k = 0; k < limits.context_after && last_end < content.size(); ++k) {
    last_end = line_end(content, last_end + 1);
  }
  std::string preview;
  for (std::size_t start = first;;) {
    const std::size_t end = line_end(content, start);
    preview.append(strip_cr(content.substr(start, end - start)));
    if (end >= last_end) break;
    preview += '\n';
    start = end + 1;
  }
  // The cut is by characters, not bytes, so it never splits a UTF-8 sequence.
  preview.resize(prefix_chars(preview, limits.preview_max_chars).size());
  return preview;
}

}  // namespace

SearchHit build_hit(std::string_view content, const ContentLine& line, const LineMatch& match,
                    const SearchLimits& limits, const std::string& display, std::string_view mode) {
  const std::string_view text = strip_cr(content.substr(line.start, line.end - line.start));
  // The column counts characters before the boundary: with "é x" and offset 3, two characters
  // precede it, giving column 3.
  const std::size_t offset = char_boundary_at_or_before(text, match.offset);
  return SearchHit{display,
                   saturate(line.index + 1),
                   saturate(count_chars(text.substr(0, offset)) + 1),
                   preview_of(content, line, limits),
                   std::string(line_match_kind_name(match.kind)),
                   std::string(mode)};
}

}  // namespace orvex::runtime
