// The glob dialect of code.search: parsing a pattern into tokens, with the
// syntax errors that the parameter reader reports.
//
//   ?       any one character          *    any run of characters
//   **      any number of whole path components; a component of its own
//   [...]   one listed character or range (a-z); [!...] one not listed; a "]"
//           right after "[" or "[!" is listed
//   other   itself (no escape character)
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::runtime {

// One listed character (first == last) or a range of them.
struct GlobCharRange {
  char32_t first = 0;
  char32_t last = 0;

  bool operator==(const GlobCharRange&) const = default;
};

struct GlobToken {
  enum class Kind : std::uint8_t {
    Char,                  // `ch` itself
    AnyChar,               // ?
    AnySequence,           // *
    AnyRecursiveSequence,  // ** with the "/" that follows it, when there is one
    AnyWithin,             // [...]
    AnyExcept,             // [!...]
  };
  Kind kind = Kind::Char;
  char32_t ch = 0;
  std::vector<GlobCharRange> ranges;

  bool operator==(const GlobToken&) const = default;
};

struct GlobPattern {
  std::vector<GlobToken> tokens;
};

// A refused pattern: the character position (counted in Unicode scalar
// values) and one of the fixed messages.
struct GlobSyntaxError {
  std::size_t position = 0;
  std::string_view message;
};

// "Pattern syntax error near position {position}: {message}".
std::string glob_error_text(const GlobSyntaxError& error);

std::expected<GlobPattern, GlobSyntaxError> parse_glob(std::string_view pattern);

}  // namespace orvex::runtime
