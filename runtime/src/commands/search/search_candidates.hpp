// Finding the lines of a file that may hold matches, over the whole content
// at once, so that the lines in between are never looked at one by one.
// Every line with a match is found; some lines found may hold none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "commands/search/literal_find.hpp"
#include "commands/search/search_pattern.hpp"

namespace orvex::runtime {

class CandidateFinder {
 public:
  explicit CandidateFinder(const SearchPattern& pattern);

  // Begins a file; `ascii` tells that the content is ASCII only.
  void start_file(std::string_view content, bool ascii);

  // An offset at or after `from` inside the first line at or after `from`'s
  // line that may hold a match; npos when no such line remains. `from` is
  // the start of a line.
  std::size_t next(std::size_t from);

 private:
  std::size_t next_case_insensitive(std::size_t from);

  const SearchPattern* pattern_;
  LiteralFinder finder_;  // literal (ASCII-folded when case-insensitive) and symbol modes
  bool folded_ = false;   // case-insensitive literal
  std::string_view content_;
  bool ascii_ = true;
  // Cached finds of the case-insensitive scan, valid while not before `from`.
  std::size_t next_found_ = 0;
  std::size_t next_non_ascii_ = 0;
};

}  // namespace orvex::runtime
