#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/search/glob_pattern.hpp"

namespace orvex::runtime {
namespace {

using Kind = GlobToken::Kind;

// Reduces a pattern to its token kinds, so cases compare structure without the characters or
// ranges.
std::vector<Kind> kinds_of(const GlobPattern& pattern) {
  std::vector<Kind> kinds;
  for (const GlobToken& token : pattern.tokens) kinds.push_back(token.kind);
  return kinds;
}

TEST(GlobPattern, AcceptedPatternsAndTheirTokens) {
  struct Case {
    std::string pattern;
    std::vector<Kind> kinds;
  };
  // "*.rs" gives one AnySequence and three Char tokens. A lone ']' is literal, and right after '['
  // or "[!" a ']' is a member, not the close. A backslash does not escape: "\\*" gives a Char then
  // an AnySequence. "ş" and "ç" each count as one character.
  const Case cases[] = {
      {"*.rs", {Kind::AnySequence, Kind::Char, Kind::Char, Kind::Char}},
      {"**", {Kind::AnyRecursiveSequence}},
      {"**/a", {Kind::AnyRecursiveSequence, Kind::Char}},
      {"a/**", {Kind::Char, Kind::Char, Kind::AnyRecursiveSequence}},
      {"a/**/b", {Kind::Char, Kind::Char, Kind::AnyRecursiveSequence, Kind::Char}},
      {"?", {Kind::AnyChar}},
      {"[ab]", {Kind::AnyWithin}},
      {"[!ab]", {Kind::AnyExcept}},
      {"[]]", {Kind::AnyWithin}},
      {"[!]]", {Kind::AnyExcept}},
      {"ş[ç]", {Kind::Char, Kind::AnyWithin}},
      {"]", {Kind::Char}},
      {"\\*", {Kind::Char, Kind::AnySequence}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto parsed = parse_glob(c.pattern);
    // On failure the formatted error is added to the assertion message.
    ASSERT_TRUE(parsed.has_value()) << glob_error_text(parsed.error());
    EXPECT_EQ(kinds_of(*parsed), c.kinds);
  }
}

TEST(GlobPattern, BracketsListCharactersAndRanges) {
  // In "[!]a-zç-]" the leading ']' is a member, "a-z" is a range, 'ç' is a single character and
  // the '-' just before the closing ']' is literal. Single characters are stored as ranges whose
  // two ends are equal.
  const auto parsed = parse_glob("[!]a-zç-]");
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->tokens.size(), 1u);
  const std::vector<GlobCharRange> expected = {{U']', U']'}, {U'a', U'z'}, {U'ç', U'ç'},
                                               {U'-', U'-'}};
  EXPECT_EQ(parsed->tokens[0].kind, Kind::AnyExcept);
  EXPECT_EQ(parsed->tokens[0].ranges, expected);
}

TEST(GlobPattern, RefusedPatterns) {
  const std::string wildcards = "wildcards are either regular `*` or recursive `**`";
  const std::string component = "recursive wildcards must form a single path component";
  const std::string range = "invalid range pattern";
  struct Case {
    std::string pattern;
    std::size_t position;
    std::string message;
  };
  const Case cases[] = {
      {"a/***", 4, wildcards},
      {"****", 2, wildcards},
      {"a**", 1, component},
      {"a/**b", 4, component},
      {"**b", 2, component},
      {"[a", 0, range},
      {"x[", 1, range},
      {"[]", 0, range},
      {"[!]", 0, range},
      {"[!", 0, range},
      // Positions count characters, not bytes.
      {"şş[", 2, range},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto parsed = parse_glob(c.pattern);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().position, c.position);
    EXPECT_EQ(parsed.error().message, c.message);
    EXPECT_EQ(glob_error_text(parsed.error()), "Pattern syntax error near position " +
                                                   std::to_string(c.position) + ": " + c.message);
  }
}

}  // namespace
}  // namespace orvex::runtime
