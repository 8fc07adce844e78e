// Building one hit of a code search: its column and its preview with
// context lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "commands/search/search_pattern.hpp"
#include "commands/search/search_result.hpp"
#include "commands/search/search_limits.hpp"

namespace orvex::runtime {

// One line of a file's content: [start, end) up to its "\n" (or the end),
// and its 0-based index.
struct ContentLine {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t index = 0;
};

// The hit for `match` on `line` of `content`. The offset is clamped to the
// line (without its "\r") and moved back to a character boundary; the
// preview joins the line and its context lines without their "\r" by "\n"
// and keeps at most preview_max_chars characters.
SearchHit build_hit(std::string_view content, const ContentLine& line, const LineMatch& match,
                    const SearchLimits& limits, const std::string& display, std::string_view mode);

}  // namespace orvex::runtime
