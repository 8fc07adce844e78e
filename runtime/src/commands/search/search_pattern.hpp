// The compiled pattern of a code search and its matches within one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/search/line_regex.hpp"
#include "commands/search/search_params.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct LiteralPattern {
  bool case_sensitive = true;
  std::string needle;  // fully lower-cased when not case-sensitive
};

struct RegexPattern {
  LineRegex regex;
};

// The word pattern (\b query \b) is matched directly with Unicode word
// boundaries; the definition and reference patterns are regular expressions.
struct SymbolPattern {
  std::string word;
  LineRegex definition;
  LineRegex reference;
};

using SearchPattern = std::variant<LiteralPattern, RegexPattern, SymbolPattern>;

SearchMode search_pattern_mode(const SearchPattern& pattern);

enum class LineMatchKind : std::uint8_t { Definition, Reference, Other };

// "definition", "reference" or "other".
std::string_view line_match_kind_name(LineMatchKind kind);

struct LineMatch {
  LineMatchKind kind = LineMatchKind::Other;
  std::size_t offset = 0;  // byte offset of the match's start in the searched line

  bool operator==(const LineMatch&) const = default;
};

// Literal never fails. Regex: INVALID_REQUEST "geçersiz regex: {error}",
// details {"field": "query", "reason": "invalid_regex"}. Symbol (always
// case-sensitive; the executor passes true): INTERNAL, retryable,
// "sembol tanım kalıbı derlenemedi: {error}" or
// "sembol referans kalıbı derlenemedi: {error}".
protocol::Result<SearchPattern> compile_search_pattern(SearchMode mode, std::string_view query,
                                             bool case_sensitive);

// Matches of one line (no line break, no trailing "\r"), reusing its
// buffers from line to line.
class LineMatcher {
 public:
  explicit LineMatcher(const SearchPattern& pattern) : pattern_(&pattern) {}

  // Increasing offsets; valid until the next call.
  const std::vector<LineMatch>& match(std::string_view line);

 private:
  void match_literal(const LiteralPattern& literal, std::string_view line);
  void match_symbol(const SymbolPattern& symbol, std::string_view line);
  void add_all(LineMatchKind kind);

  const SearchPattern* pattern_;
  std::vector<LineMatch> matches_;
  std::vector<std::size_t> starts_;
  std::string lowered_;
};

std::vector<LineMatch> match_line(const SearchPattern& pattern, std::string_view line);

}  // namespace orvex::runtime
