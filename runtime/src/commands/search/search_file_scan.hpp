// The line loop of a code search over one file's content: candidate lines,
// their matches, the hit limits and the deadline.
#pragma once

#include <string>
#include <string_view>

#include "commands/search/search_candidates.hpp"
#include "commands/search/search_hits.hpp"
#include "commands/search/search_pattern.hpp"
#include "commands/search/search_result.hpp"
#include "commands/search/search_limits.hpp"
#include "kit/deadline.hpp"

namespace orvex::runtime {

class FileScanner {
 public:
  FileScanner(const SearchPattern& pattern, const SearchLimits& limits, const Deadline& deadline);

  // Appends the hits of one file (well-formed UTF-8, `ascii` when ASCII
  // only) to `result`, setting `truncated` when a hit limit ends the file
  // while lines remain (always for max_matches), and `timed_out` with
  // `truncated` at the deadline.
  void scan(std::string_view content, bool ascii, const std::string& display, SearchResult& result);

 private:
  // False when the search must stop at once (the deadline).
  bool take_matches(std::string_view content, const ContentLine& line, const std::string& display,
                    SearchResult& result, std::uint32_t& file_hits);

  const SearchLimits& limits_;
  const Deadline& deadline_;
  std::string_view mode_;
  CandidateFinder candidates_;
  LineMatcher matcher_;
};

}  // namespace orvex::runtime
