// Search patterns: compilation in the three modes and the matches of one
// line, including the regular-expression dialect that RE2 does not offer
// itself (Unicode classes and word boundaries, verbose mode, class set
// operations) and the symbol kinds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "commands/search/literal_find.hpp"
#include "commands/search/search_pattern.hpp"

namespace orvex::runtime {
namespace {

using Kind = LineMatchKind;

struct MatchCase {
  std::string name;
  SearchMode mode;
  std::string query;
  bool case_sensitive;
  std::string line;
  std::vector<std::size_t> offsets;  // expected match starts
  Kind kind = Kind::Other;           // kind of every match
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class LineMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(LineMatches, OffsetsAndKind) {
  const MatchCase& c = GetParam();
  auto pattern = compile_search_pattern(c.mode, c.query, c.case_sensitive);
  ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
  std::vector<std::size_t> offsets;
  for (const LineMatch& match : match_line(*pattern, c.line)) {
    offsets.push_back(match.offset);
    EXPECT_EQ(match.kind, c.kind) << "at " << match.offset;
  }
  EXPECT_EQ(offsets, c.offsets);
}

constexpr auto L = SearchMode::Literal;
constexpr auto R = SearchMode::Regex;
constexpr auto S = SearchMode::Symbol;

INSTANTIATE_TEST_SUITE_P(
    Literal, LineMatches,
    ::testing::Values(
        MatchCase{"CaseInsensitiveFindsEveryCase", L, "Foo", false, "foo FOO Foo fOo", {0, 4, 8, 12}},
        MatchCase{"CaseSensitiveFindsOnlyItself", L, "Foo", true, "foo FOO Foo", {8}},
        MatchCase{"OccurrencesDoNotOverlap", L, "aa", true, "aaaa", {0, 2}},
        MatchCase{"TurkishLettersFoldFully", L, "ĞÜŞ", false, "x ğüş ĞÜŞ", {2, 9}},
        // "İ" lower-cases to "i" and a combining dot: the offset is the one
        // of the lower-cased line.
        MatchCase{"OffsetsOfTheLowerCasedLine", L, "x", false, "İx", {3}},
        MatchCase{"NoMatchGivesNothing", L, "zz", true, "abc", {}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Regex, LineMatches,
    ::testing::Values(
        MatchCase{"CaseInsensitiveAnchor", R, "^note", false, "NOTE: x", {0}},
        MatchCase{"AnchorOnlyAtLineStart", R, "^note", false, "  NOTE: x", {}},
        MatchCase{"CaseSensitiveByDefault", R, "note", true, "NOTE note", {5}},
        MatchCase{"UnicodeWordClass", R, "\\w+", true, "sayı — x_1", {0, 10}},
        MatchCase{"UnicodeDigitClass", R, "\\d", true, "a٣b7", {1, 4}},
        MatchCase{"UnicodeSpaceClass", R, "a\\sb", true, "a\u00A0b a\u3000b", {0, 5}},
        MatchCase{"NegatedClassesAreUnicode", R, "\\W", true, "ğ-ş", {2}},
        MatchCase{"WordBoundaryAroundTurkishLetters", R, "\\bsayı\\b", true, "x sayı sayım ısayı", {2}},
        MatchCase{"BoundaryAfterNonAsciiWordChar", R, "ı\\b", true, "ı ıx", {0}},
        MatchCase{"NotWordBoundaryInsideWords", R, "\\Bx", true, "ıx x", {2}},
        MatchCase{"BoundaryOnAsciiLine", R, "\\bfoo\\b", true, "foo foobar afoo foo", {0, 16}},
        MatchCase{"EmptyBoundaryMatchesAtEachEdge", R, "\\b", true, "ıx y", {0, 3, 4, 5}},
        MatchCase{"CaseFoldingIsUnicode", R, "(?i)ğ", true, "Ğ ğ", {0, 3}},
        MatchCase{"VerboseModeIgnoresSpaceAndComments", R, "(?x) a b # comment\n c", true, "xabc", {1}},
        MatchCase{"VerboseEscapedSpaceAndHash", R, "(?x)a\\ \\#", true, "a #", {0}},
        MatchCase{"VerboseModeInsideClasses", R, "(?x)[a b]+", true, "x ab", {2}},
        MatchCase{"FlagGroupScope", R, "(?i:a)b", true, "AB Ab", {3}},
        MatchCase{"EmptyMatchAfterMatchIsSkipped", R, "a*", true, "baab", {0, 1, 4}},
        MatchCase{"EmptyLineMatchesEmptyPattern", R, "^$", true, "", {0}},
        MatchCase{"ClassIntersection", R, "[\\w&&[^\\d]]+", true, "ab12", {0}},
        MatchCase{"ClassDifference", R, "[a-z--[aeiou]]", true, "a b", {2}},
        MatchCase{"ClassSymmetricDifference", R, "[a-c~~b-d]", true, "abcd", {0, 3}},
        MatchCase{"NestedAndAsciiClasses", R, "[[:digit:]x]+", true, "a1x2", {1}},
        MatchCase{"NegatedCaseInsensitiveClass", R, "(?i)[^k]", true, "kK\u212Ax", {5}},
        MatchCase{"UnicodeProperties", R, "\\p{Greek}+|\\pN", true, "αβ 5", {0, 5}},
        MatchCase{"BinaryProperty", R, "\\p{Alphabetic}", true, "1ş", {1}},
        MatchCase{"HexEscapes", R, "\\x41\\x{11F}\\u0042", true, "AğB", {0}},
        MatchCase{"RepeatedRepetition", R, "(?:ab)*+c", true, "ababc", {0}},
        MatchCase{"LiteralPrefilterKeepsExactSemantics", R, "[A-Z]+_RESUME", true, "x PM_RESUME _RESUME", {2}},
        MatchCase{"DotDoesNotMatchPastTheLine", R, "a.c", true, "abc a\u00E7c", {0, 4}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Symbol, LineMatches,
    ::testing::Values(
        MatchCase{"RustFunction", S, "foo", true, "pub fn foo() {}", {7}, Kind::Definition},
        MatchCase{"PythonAsyncDef", S, "foo", true, "  async def foo():", {12}, Kind::Definition},
        MatchCase{"Class", S, "foo", true, "class foo:", {6}, Kind::Definition},
        MatchCase{"Assignment", S, "foo", true, "foo = 1", {0}, Kind::Definition},
        MatchCase{"ComparisonCountsAsAssignment", S, "foo", true, "foo == 1", {0}, Kind::Definition},
        MatchCase{"TypeDeclaration", S, "foo", true, "pub struct foo;", {11}, Kind::Definition},
        MatchCase{"EsImport", S, "foo", true, "import { foo } from 'x'", {9}, Kind::Reference},
        MatchCase{"PythonFromImport", S, "foo", true, "from x import foo", {14}, Kind::Reference},
        MatchCase{"RustUse", S, "foo", true, "use a::foo;", {7}, Kind::Reference},
        MatchCase{"Require", S, "foo", true, "require('./foo')", {11}, Kind::Reference},
        MatchCase{"IncludeAngle", S, "foo", true, "#include <foo.h>", {10}, Kind::Reference},
        MatchCase{"IncludeQuoted", S, "foo", true, "#include \"foo.h\"", {10}, Kind::Reference},
        MatchCase{"ExportIsOther", S, "foo", true, "export function foo()", {16}, Kind::Other},
        MatchCase{"CallIsOther", S, "foo", true, "call(foo) + foo", {5, 12}, Kind::Other},
        MatchCase{"WholeWordsOnly", S, "foo", true, "foo_bar foobar xfoo", {}},
        MatchCase{"DotIsLiteral", S, "a.b", true, "axb a.b", {4}},
        MatchCase{"LeadingNonWordNeedsWordBefore", S, "$x", true, "$x a$x $x", {4}},
        MatchCase{"AlwaysCaseSensitive", S, "Foo", false, "foo", {}},
        MatchCase{"SpaceKeptInWordIgnoredInKinds", S, "foo bar", true, "let foo bar = 1", {4}},
        MatchCase{"SpaceMakesOtherQueryMiss", S, "foo bar", true, "let foobar = 1", {}},
        MatchCase{"TurkishIdentifier", S, "sayı", true, "let sayı = sayım + sayı", {4, 21}, Kind::Definition},
        // Only a Unicode boundary after "ı" makes this a definition.
        MatchCase{"UnicodeBoundaryInDefinition", S, "sayı", true, "const sayı=1", {6}, Kind::Definition},
        MatchCase{"TurkishIdentifierInsideWord", S, "sayı", true, "xsayı sayıx", {}},
        MatchCase{"MetaCharactersInQuery", S, "a[0", true, "let a[0] = 1", {4}, Kind::Definition}),
    [](const auto& info) { return info.param.name; });

TEST(SearchPatternCompile, RegexErrorsAreInvalidRequests) {
  const std::string cases[] = {"(unclosed", "a)", "[a", "*", "a{2,1}", "\\1", "(?=x)", "(?-u)\\w",
                               "\\p{NoSuchProperty}", "\\q", "(?z)", "a{"};
  for (const std::string& query : cases) {
    SCOPED_TRACE(query);
    auto pattern = compile_search_pattern(SearchMode::Regex, query, true);
    ASSERT_FALSE(pattern.has_value());
    const protocol::RuntimeError& error = pattern.error();
    EXPECT_EQ(error.code, protocol::ErrorCode::InvalidRequest);
    EXPECT_FALSE(error.retryable);
    EXPECT_TRUE(error.message.starts_with("geçersiz regex: ")) << error.message;
    EXPECT_EQ(error.details, (protocol::Json{{"field", "query"}, {"reason", "invalid_regex"}}));
  }
}

TEST(SearchPatternCompile, UnsupportedSyntaxIsNamedInTheError) {
  auto unicode_off = compile_search_pattern(SearchMode::Regex, "(?-u:\\w)", true);
  ASSERT_FALSE(unicode_off.has_value());
  EXPECT_NE(unicode_off.error().message.find("(?-u)"), std::string::npos) << unicode_off.error().message;
}

TEST(SearchPatternCompile, ModesAndNeedles) {
  auto literal = compile_search_pattern(SearchMode::Literal, "İSTANBUL", false);
  ASSERT_TRUE(literal.has_value());
  EXPECT_EQ(search_pattern_mode(*literal), SearchMode::Literal);
  EXPECT_EQ(std::get<LiteralPattern>(*literal).needle, "i̇stanbul");
  auto regex = compile_search_pattern(SearchMode::Regex, "x", true);
  ASSERT_TRUE(regex.has_value());
  EXPECT_EQ(search_pattern_mode(*regex), SearchMode::Regex);
  // The longest query compiles in every mode, its symbol patterns included.
  std::string longest;
  for (int i = 0; i < 512; ++i) longest += (i % 2 == 0) ? "ş" : ".";
  for (const SearchMode mode : {SearchMode::Literal, SearchMode::Regex, SearchMode::Symbol}) {
    auto pattern = compile_search_pattern(mode, longest, true);
    EXPECT_TRUE(pattern.has_value()) << static_cast<int>(mode) << ": " << pattern.error().message;
  }
}

// The finder against a plain search, exact and ASCII-folded, over random
// texts of few distinct bytes (so candidates are many and most are false)
// and every start position.
TEST(LiteralFinder, AgreesWithAPlainSearch) {
  std::mt19937 random(7);
  const std::string alphabet = "abAB_\n";
  const auto text = [&](std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) out += alphabet[random() % alphabet.size()];
    return out;
  };
  const auto lower = [](std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    const std::string haystack = text(random() % 300);
    const std::string needle = lower(text(1 + random() % 5));
    const LiteralFinder exact(needle), folded(needle, true);
    const std::string lowered = lower(haystack);
    for (std::size_t from = 0; from <= haystack.size() + 1; ++from) {
      ASSERT_EQ(exact.find(haystack, from), std::string_view(haystack).find(needle, from))
          << haystack << " / " << needle << " from " << from;
      ASSERT_EQ(folded.find(haystack, from), std::string_view(lowered).find(needle, from))
          << haystack << " / " << needle << " from " << from;
    }
  }
}

TEST(LiteralFinder, ManyFalseCandidatesStillFindTheMatch) {
  // Every place is a candidate for the two rarest bytes; the match is last.
  std::string haystack(100000, 'a');
  haystack += "ab";
  const LiteralFinder finder("aab");
  EXPECT_EQ(finder.find(haystack, 0), haystack.size() - 3);
  EXPECT_EQ(LiteralFinder("AAB", false).find(haystack, 0), std::string_view::npos);
  EXPECT_EQ(LiteralFinder("aab", true).find(std::string(50000, 'A') + "Ab", 0), 49999u);
}

}  // namespace
}  // namespace orvex::runtime
