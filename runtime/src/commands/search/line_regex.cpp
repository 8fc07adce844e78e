/*
 * Compiles a translated search regex into RE2 programs and a literal finder, then runs them over
 * lines. compile always builds the direct program, builds a marked program only when the
 * translation has one, and builds a prefilter with never_nl. find_all and matches use the direct
 * program on ASCII lines or when there is no marked program. Otherwise they run the marked program
 * over the text from mark_words and map character indexes back to byte offsets. next_candidate
 * skips ahead with the literal, or failing that the prefilter.
 */
#include "commands/search/line_regex.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <optional>

#include "commands/search/regex_translate.hpp"
#include "commands/search/search_text.hpp"
#include "commands/search/unicode_word.hpp"

namespace orvex::runtime {

namespace {

// A literal shorter than this is not used for skipping, and next_candidate falls back to the
// prefilter.
constexpr std::size_t kMinLiteral = 2;

std::shared_ptr<const re2::RE2> build(const std::string& pattern, bool never_nl) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  // never_nl is set only for the prefilter, so its matches never cross a newline of the text it
  // scans.
  options.set_never_nl(never_nl);
  return std::make_shared<const re2::RE2>(pattern, options);
}

// The marked pattern takes whole marked characters before the match, lazily,
// so the leftmost match at a character start is found, and reports the
// match itself as group 1.
std::string marked_search_pattern(const std::string& marked) {
  return "(?s:(?:" + std::string(kMarkClass) + "." + std::string(kMarkClass) + ")*?)(" + marked + ")";
}

std::size_t next_char_end(std::string_view text, std::size_t offset) {
  // At or past the end the result is one past the offset, so after an empty match at the line's
  // end find_each's loop stops.
  if (offset >= text.size()) return offset + 1;
  ++offset;
  while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) ++offset;
  return offset;
}

// The find-all loop over positions `0..end` of some text, with `search`
// giving the next match (start, end) at or after a position.
template <typename Search, typename Advance>
void find_each(std::size_t end, Search search, Advance advance, std::vector<std::size_t>& starts) {
  std::size_t position = 0;
  std::optional<std::size_t> last_end;
  // Positions up to and including end are tried, so an empty match at the very end can still be
  // found.
  while (position <= end) {
    const auto match = search(position);
    if (!match) return;
    const auto [start, stop] = *match;
    // An empty match moves the search one character on and is dropped where the last match ended.
    // For "a*" on "ab", this gives [0,1) and then the empty [1,1) dropped, then [2,2) kept, so the
    // starts are 0 and 2.
    if (start == stop) {
      position = advance(stop);
      if (last_end == stop) continue;
    } else {
      position = stop;
    }
    last_end = stop;
    starts.push_back(start);
  }
}

}  // namespace

std::expected<LineRegex, std::string> LineRegex::compile(std::string_view pattern,
                                                         bool case_insensitive) {
  auto translation = translate_regex(pattern, case_insensitive);
  if (!translation) return std::unexpected(std::move(translation.error()));
  LineRegex regex;
  regex.direct_ = build(translation->direct, false);
  // An RE2 that did not compile reports its own error text, which becomes the compile error.
  if (!regex.direct_->ok()) return std::unexpected(regex.direct_->error());
  if (!translation->marked.empty()) {
    regex.marked_ = build(marked_search_pattern(translation->marked), false);
    if (!regex.marked_->ok()) return std::unexpected(regex.marked_->error());
  }
  auto prefilter = build(translation->prefilter, true);
  // A prefilter that fails to compile is dropped, not refused; without a literal, next_candidate
  // then takes every offset as a candidate.
  if (prefilter->ok()) regex.prefilter_ = std::move(prefilter);
  if (translation->literal.size() >= kMinLiteral) regex.literal_ = LiteralFinder(std::move(translation->literal));
  return regex;
}

void LineRegex::find_all(std::string_view line, std::vector<std::size_t>& starts) const {
  starts.clear();
  // Lines that are all ASCII take the direct program even when a marked program exists.
  if (!marked_ || is_ascii(line)) {
    const re2::StringPiece text(line.data(), line.size());
    find_each(
        line.size(),
        [&](std::size_t from) -> std::optional<std::pair<std::size_t, std::size_t>> {
          re2::StringPiece match;
          if (!direct_->Match(text, from, text.size(), re2::RE2::UNANCHORED, &match, 1)) return std::nullopt;
          const auto start = static_cast<std::size_t>(match.data() - text.data());
          return std::pair{start, start + match.size()};
        },
        [&](std::size_t offset) { return next_char_end(line, offset); }, starts);
    return;
  }
  // Over the marked line, positions are character indexes.
  const MarkedLine marked = mark_words(line);
  const re2::StringPiece text(marked.text.data(), marked.text.size());
  const auto& marks = marked.marked_starts;
  // Maps a byte offset in the marked text to the index of the first character that starts at or
  // after it.
  const auto index_of = [&](std::size_t offset) {
    return static_cast<std::size_t>(std::lower_bound(marks.begin(), marks.end(), offset) - marks.begin());
  };
  // The last entry of marked_starts is used as the position of the line's end, so count is the
  // number of character positions and find_each may search from count itself.
  const std::size_t count = marks.size() - 1;
  find_each(
      count,
      [&](std::size_t from) -> std::optional<std::pair<std::size_t, std::size_t>> {
        re2::StringPiece groups[2];
        // Anchoring at the character's marked start, together with the lazy prefix, finds the
        // leftmost match at or after that character.
        if (!marked_->Match(text, marks[from], text.size(), re2::RE2::ANCHOR_START, groups, 2)) {
          return std::nullopt;
        }
        const auto start = static_cast<std::size_t>(groups[1].data() - text.data());
        // Both ends become character indexes, so find_each's empty-match rule moves by whole
        // characters here.
        return std::pair{index_of(start), index_of(start + groups[1].size())};
      },
      [](std::size_t index) { return index + 1; }, starts);
  // Character indexes go back to byte offsets of the original line.
  for (std::size_t& start : starts) start = marked.original_starts[start];
}

bool LineRegex::matches(std::string_view line) const {
  if (!marked_ || is_ascii(line)) {
    return direct_->Match(re2::StringPiece(line.data(), line.size()), 0, line.size(),
                          re2::RE2::UNANCHORED, nullptr, 0);
  }
  // Anchored at 0, the marked program's lazy prefix lets the match begin at any character of the
  // line.
  const MarkedLine marked = mark_words(line);
  return marked_->Match(re2::StringPiece(marked.text.data(), marked.text.size()), 0,
                        marked.text.size(), re2::RE2::ANCHOR_START, nullptr, 0);
}

std::size_t LineRegex::next_candidate(std::string_view text, std::size_t from) const {
  // A literal of at least two bytes answers alone, and the prefilter is consulted only without
  // one.
  if (!literal_.needle().empty()) return literal_.find(text, from);
  // With neither a literal nor a prefilter, every position is a candidate, so from comes back
  // unchanged.
  if (!prefilter_) return from;
  const re2::StringPiece piece(text.data(), text.size());
  re2::StringPiece match;
  if (!prefilter_->Match(piece, from, piece.size(), re2::RE2::UNANCHORED, &match, 1)) {
    // No prefilter match after from means no later line can match.
    return std::string_view::npos;
  }
  return static_cast<std::size_t>(match.data() - piece.data());
}

}  // namespace orvex::runtime
