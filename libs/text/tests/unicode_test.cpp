// UTF-8 validity, Unicode white space trimming and lossy decoding.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text/truncate_chars.hpp"
#include "text/unicode.hpp"

namespace orvex::text {
namespace {

TEST(Utf8Test, Validity) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"abc", true},
      {std::string("a\0b", 3), true},
      {"ğüşıöç İĞÜŞÖÇ", true},
      {"\xF0\x9F\x98\x80", true},      // U+1F600
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"\xEF\xBF\xBF", true},          // U+FFFF
      {"\xED\x9F\xBF", true},          // U+D7FF
      {"\xFF", false},
      {"a\x80" "b", false},            // stray continuation byte
      {"\xC0\x80", false},             // overlong NUL
      {"\xC1\xBF", false},             // overlong
      {"\xE0\x80\x80", false},         // overlong
      {"\xF0\x80\x80\x80", false},     // overlong
      {"\xED\xA0\x80", false},         // surrogate U+D800
      {"\xED\xBF\xBF", false},         // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false}, // five-byte form
      {"\xE2\x82", false},             // truncated
      {"ok\xC3", false},               // truncated at the end
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(is_valid_utf8(text), valid);
  }
}

TEST(Utf8Test, TrimsUnicodeWhiteSpaceOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n\v\f a b \n", "a b"},
      {"\xC2\xA0x\xE2\x80\x83", "x"},                          // U+00A0, U+2003
      {"\xE3\x80\x80x\xE3\x80\x80", "x"},                      // U+3000
      {"\xC2\x85x\xE2\x80\xA8\xE2\x80\xA9", "x"},              // U+0085, U+2028, U+2029
      {"\xE1\x9A\x80x\xE2\x80\xAF\xE2\x81\x9F", "x"},          // U+1680, U+202F, U+205F
      {"\xC2\xA0", ""},
      {"\xEF\xBB\xBFx\xEF\xBB\xBF", "\xEF\xBB\xBFx\xEF\xBB\xBF"},  // U+FEFF is not white space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},                      // nor U+200B
      {" a\xC2\xA0" "b ", "a\xC2\xA0" "b"},                    // inner white space stays
      // Invalid sequences are content, never trimmed.
      {"\xFFx ", "\xFFx"},
      {" \xA0", "\xA0"},
      {"x\xA0", "x\xA0"},
      {"x \xE3\x80", "x \xE3\x80"},
      {"\xC2 x", "\xC2 x"},
  };
  for (const auto& [text, trimmed] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(trim_unicode_white_space(text), trimmed);
  }
}

TEST(Utf8Test, LossyReplacesEachMaximalIllFormedPart) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"ş\xF0\x9F\x98\x80", "ş\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82" "A", r + "A"},
      {"ab\xF0\x9F\x98", "ab" + r},
      {"\xF0\x80\x80", r + r + r},
      {"\xED\xA0\x80", r + r + r},
      {"\xC0\x80", r + r},
      {"\x80\x80", r + r},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    const std::string lossy = utf8_lossy(text);
    EXPECT_EQ(lossy, expected);
    EXPECT_TRUE(is_valid_utf8(lossy));
  }
}

TEST(TruncateCharsTest, CountsScalarValuesAndNeverSplitsOne) {
  const std::string mixed = "a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a ç € 😀 z
  EXPECT_EQ(truncate_chars(mixed, 0), "");
  EXPECT_EQ(truncate_chars(mixed, 2), "a\xC3\xA7");
  EXPECT_EQ(truncate_chars(mixed, 4), "a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(truncate_chars(mixed, 5), mixed);
  EXPECT_EQ(truncate_chars(mixed, 99), mixed);
  EXPECT_EQ(truncate_chars(std::string(3000, 'x'), 200).size(), 200u);
  EXPECT_EQ(truncate_chars("\xFF\xFE" "ab", 3), "\xFF\xFE" "a");  // an ill-formed byte is one character
}

}  // namespace
}  // namespace orvex::text
