#include "commands/search/search_candidates.hpp"

#include <algorithm>

#include "commands/search/search_text.hpp"

namespace orvex::runtime {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t kUnknown = npos - 1;  // not searched yet

bool is_folded(const SearchPattern& pattern) {
  const auto* literal = std::get_if<LiteralPattern>(&pattern);
  return literal != nullptr && !literal->case_sensitive;
}

std::string needle_of(const SearchPattern& pattern) {
  if (const auto* literal = std::get_if<LiteralPattern>(&pattern)) return literal->needle;
  if (const auto* symbol = std::get_if<SymbolPattern>(&pattern)) return symbol->word;
  return "";
}

}  // namespace

CandidateFinder::CandidateFinder(const SearchPattern& pattern)
    : pattern_(&pattern), finder_(needle_of(pattern), is_folded(pattern)), folded_(is_folded(pattern)) {}

void CandidateFinder::start_file(std::string_view content, bool ascii) {
  content_ = content;
  ascii_ = ascii;
  next_found_ = kUnknown;
  next_non_ascii_ = kUnknown;
}

std::size_t CandidateFinder::next(std::size_t from) {
  if (const auto* regex = std::get_if<RegexPattern>(pattern_)) {
    return regex->regex.next_candidate(content_, from);
  }
  if (folded_) return next_case_insensitive(from);
  return finder_.find(content_, from);
}

// A line of ASCII text lower-cases byte for byte, so the ASCII-folded search
// shows its matches; any line with other characters may lower-case into a
// match and is a candidate as it is.
std::size_t CandidateFinder::next_case_insensitive(std::size_t from) {
  const auto stale = [from](std::size_t found) { return found == kUnknown || (found != npos && found < from); };
  if (stale(next_found_)) next_found_ = finder_.find(content_, from);
  if (ascii_) return next_found_;
  if (stale(next_non_ascii_)) next_non_ascii_ = find_non_ascii(content_, from);
  return std::min(next_found_, next_non_ascii_);
}

}  // namespace orvex::runtime
