// A regular expression of the code search, compiled with RE2 from its
// translation (regex_translate.hpp): matches within one line, with Unicode
// classes and word boundaries, in time linear in the line.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/search/literal_find.hpp"

namespace re2 {
class RE2;
}

namespace orvex::runtime {

class LineRegex {
 public:
  // The compiled expression, or the error text of the translation or of RE2
  // (a syntax error, or a compiled form over RE2's size limit).
  static std::expected<LineRegex, std::string> compile(std::string_view pattern,
                                                      bool case_insensitive);

  // Starts of the non-overlapping matches in `line`, left to right, in place
  // of the content of `starts`. After an
  // empty match the next search starts one character later, and an empty
  // match right where the previous match ended is not taken.
  void find_all(std::string_view line, std::vector<std::size_t>& starts) const;

  // True when the expression matches somewhere in `line`.
  bool matches(std::string_view line) const;

  // An offset at or after `from` inside the first line of `text` (lines end
  // at "\n") that starts at or after the line of `from` and may hold a
  // match; npos when no later line can. Offsets are never past text's end.
  std::size_t next_candidate(std::string_view text, std::size_t from) const;

 private:
  std::shared_ptr<const re2::RE2> direct_;
  std::shared_ptr<const re2::RE2> marked_;     // none without word boundaries
  std::shared_ptr<const re2::RE2> prefilter_;  // none when it did not compile
  LiteralFinder literal_;                      // used when at least two bytes long
};

}  // namespace orvex::runtime
