#include "text/debug_quoted.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvex::text {
namespace {

TEST(DebugQuoted, QuotesBackslashesAndControlCharactersAreEscaped) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"final_text", R"("final_text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"ş€\xff", "\"ş€\xff\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace orvex::text
