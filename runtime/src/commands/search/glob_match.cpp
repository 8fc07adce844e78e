#include "commands/search/glob_match.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orvex::runtime {

namespace {

using Kind = GlobToken::Kind;

bool in_ranges(const std::vector<GlobCharRange>& ranges, char32_t c) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [c](const GlobCharRange& range) { return range.first <= c && c <= range.last; });
}

bool is_star(const GlobToken& token) {
  return token.kind == Kind::AnySequence || token.kind == Kind::AnyRecursiveSequence;
}

// The set of token positions reached so far; a star may also match nothing,
// so entering one also enters the position after it.
class StateSet {
 public:
  explicit StateSet(const std::vector<GlobToken>& tokens)
      : tokens_(&tokens), states_(tokens.size() + 1, kUnset) {}

  // Sets `index` and, through stars, the positions after it. A position that
  // was entered before already has its closure set.
  void enter(std::size_t index) {
    while (index <= tokens_->size() && states_[index] != kEntered) {
      states_[index] = kEntered;
      if (index == tokens_->size() || !is_star((*tokens_)[index])) return;
      ++index;
    }
  }
  // Sets `index` alone: a recursive wildcard that goes on inside a component.
  void keep(std::size_t index) {
    if (states_[index] == kUnset) states_[index] = kKept;
  }
  bool has(std::size_t index) const { return states_[index] != kUnset; }
  bool empty() const {
    return std::all_of(states_.begin(), states_.end(), [](char s) { return s == kUnset; });
  }
  void clear() { std::fill(states_.begin(), states_.end(), kUnset); }

 private:
  static constexpr char kUnset = 0, kKept = 1, kEntered = 2;
  const std::vector<GlobToken>* tokens_;
  std::vector<char> states_;
};

bool single_matches(const GlobToken& token, char32_t c) {
  switch (token.kind) {
    case Kind::Char: return token.ch == c;
    case Kind::AnyChar: return true;
    case Kind::AnyWithin: return in_ranges(token.ranges, c);
    case Kind::AnyExcept: return !in_ranges(token.ranges, c);
    default: return false;
  }
}

// The states after one more character `c`.
void step(const std::vector<GlobToken>& tokens, const StateSet& from, char32_t c, StateSet& to) {
  to.clear();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!from.has(i)) continue;
    const GlobToken& token = tokens[i];
    if (token.kind == Kind::AnySequence) {
      to.enter(i);
    } else if (token.kind == Kind::AnyRecursiveSequence) {
      // Whole components only: it may end right after a separator.
      to.keep(i);
      if (c == U'/') to.enter(i + 1);
    } else if (single_matches(token, c)) {
      to.enter(i + 1);
    }
  }
}

char32_t next_char(std::string_view text, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto offset = static_cast<std::int32_t>(i);
  UChar32 c;
  U8_NEXT(bytes, offset, length, c);
  const char32_t result = c < 0 ? static_cast<char32_t>(bytes[i]) : static_cast<char32_t>(c);
  i = c < 0 ? i + 1 : static_cast<std::size_t>(offset);
  return result;
}

}  // namespace

bool glob_matches(const GlobPattern& pattern, std::string_view text) {
  const std::vector<GlobToken>& tokens = pattern.tokens;
  StateSet current(tokens), next(tokens);
  current.enter(0);
  std::size_t i = 0;
  while (i < text.size()) {
    step(tokens, current, next_char(text, i), next);
    std::swap(current, next);
    if (current.empty()) return false;
  }
  // A recursive wildcard may also take the whole rest of the text.
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (current.has(k) && tokens[k].kind == Kind::AnyRecursiveSequence) current.enter(k + 1);
  }
  return current.has(tokens.size());
}

}  // namespace orvex::runtime
