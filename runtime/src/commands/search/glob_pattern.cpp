/*
 * Parses a code-search glob into tokens. The pattern is decoded to Unicode scalar values once, and
 * GlobParser then walks them left to right, dispatching on "*", "[" or any other character. It
 * stops at the first refusal, keeping its position and fixed message. Error positions count
 * decoded characters, not bytes, and glob_error_text formats a refusal for the parameter reader.
 */
#include "commands/search/glob_pattern.hpp"

#include <algorithm>
#include <unicode/utf8.h>

namespace orvex::runtime {

namespace {

constexpr std::string_view kWildcards = "wildcards are either regular `*` or recursive `**`";
constexpr std::string_view kRecursiveWildcards =
    "recursive wildcards must form a single path component";
constexpr std::string_view kInvalidRange = "invalid range pattern";

// The pattern's Unicode scalar values; a malformed byte stands for itself.
std::u32string decode_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::u32string chars;
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative value for an ill-formed sequence. The byte at its start is then
    // kept as a character of its own, and decoding goes on from where U8_NEXT left i.
    chars.push_back(c < 0 ? static_cast<char32_t>(bytes[start]) : static_cast<char32_t>(c));
  }
  return chars;
}

std::vector<GlobCharRange> char_ranges(std::u32string_view listed) {
  std::vector<GlobCharRange> ranges;
  std::size_t i = 0;
  while (i < listed.size()) {
    // A "-" makes a range only between two listed characters: "a-z" gives a..z, while "-a" or "a-"
    // lists "-" as itself. A reversed range such as "z-a" is kept and matches no character.
    if (i + 2 < listed.size() && listed[i + 1] == U'-') {
      ranges.push_back({listed[i], listed[i + 2]});
      i += 3;
    } else {
      ranges.push_back({listed[i], listed[i]});
      ++i;
    }
  }
  return ranges;
}

class GlobParser {
 public:
  explicit GlobParser(std::string_view pattern) : chars_(decode_utf8(pattern)) {}

  std::expected<GlobPattern, GlobSyntaxError> parse() {
    while (i_ < chars_.size()) {
      const char32_t c = chars_[i_];
      const bool ok = c == U'*' ? stars() : c == U'[' ? bracket() : single(c);
      if (!ok) return std::unexpected(error_);
    }
    // An empty pattern parses to no tokens, which match only empty text.
    return std::move(pattern_);
  }

 private:
  bool single(char32_t c) {
    // "?" becomes AnyChar; every other character, "]" and "!" included, stands for itself.
    push(c == U'?' ? GlobToken{GlobToken::Kind::AnyChar, 0, {}} : GlobToken{GlobToken::Kind::Char, c, {}});
    ++i_;
    return true;
  }

  bool stars() {
    const std::size_t start = i_;
    while (i_ < chars_.size() && chars_[i_] == U'*') ++i_;
    const std::size_t count = i_ - start;
    // Three or more stars are refused at the third one; for "***" at position 0 the error names
    // position 2.
    if (count > 2) return refuse(start + 2, kWildcards);
    if (count == 1) {
      push({GlobToken::Kind::AnySequence, 0, {}});
      return true;
    }
    // "**" must start the pattern or follow "/", and must end it or be followed by "/"; "a**" and
    // "**b" are both refused.
    if (start > 0 && chars_[start - 1] != U'/') return refuse(start, kRecursiveWildcards);
    if (i_ < chars_.size()) {
      if (chars_[i_] != U'/') return refuse(i_, kRecursiveWildcards);
      ++i_;  // the separator belongs to the recursive wildcard
    }
    push({GlobToken::Kind::AnyRecursiveSequence, 0, {}});
    return true;
  }

  bool bracket() {
    // After "[", a "!" only negates, and the listed characters start after it.
    const bool negated = i_ + 1 < chars_.size() && chars_[i_ + 1] == U'!';
    const std::size_t first = i_ + (negated ? 2 : 1);
    // A "]" in the first listed place is a listed character, not the end.
    const std::size_t search_from = first + 1;
    // A bracket needs at least one listed character and a closing "]" after it. "[", "[]" and
    // "[!]" at the end of the pattern are refused at the "[" position, while "[]]" lists "]".
    if (search_from >= chars_.size()) return refuse(i_, kInvalidRange);
    const auto close = std::find(chars_.begin() + static_cast<std::ptrdiff_t>(search_from),
                                 chars_.end(), U']');
    if (close == chars_.end()) return refuse(i_, kInvalidRange);
    const auto end = static_cast<std::size_t>(close - chars_.begin());
    const auto kind = negated ? GlobToken::Kind::AnyExcept : GlobToken::Kind::AnyWithin;
    // For example, "[!a-c_]" gives AnyExcept with the ranges a..c and _.._, and parsing resumes
    // after the "]".
    push({kind, 0, char_ranges(std::u32string_view(chars_).substr(first, end - first))});
    i_ = end + 1;
    return true;
  }

  void push(GlobToken token) { pattern_.tokens.push_back(std::move(token)); }

  bool refuse(std::size_t position, std::string_view message) {
    error_ = {position, message};
    return false;
  }

  std::u32string chars_;
  std::size_t i_ = 0;
  GlobPattern pattern_;
  GlobSyntaxError error_;
};

}  // namespace

std::string glob_error_text(const GlobSyntaxError& error) {
  return "Pattern syntax error near position " + std::to_string(error.position) + ": " +
         std::string(error.message);
}

std::expected<GlobPattern, GlobSyntaxError> parse_glob(std::string_view pattern) {
  return GlobParser(pattern).parse();
}

}  // namespace orvex::runtime
