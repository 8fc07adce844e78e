#include "protocol/compact_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvex::protocol {
namespace {

std::string compact(const Json& value) {
  std::string text;
  EXPECT_TRUE(append_compact_json(text, value));
  return text;
}

// Every byte that must be escaped, or that is not ASCII, at every place of
// texts around the eight-byte steps of the scan, gives dump()'s text.
TEST(CompactJson, EscapesAndNonAsciiAtEveryPlace) {
  const std::string specials[] = {std::string(1, '\0'), "\x1f", "\n", "\"", "\\", "\x7f", "\xc3\xa7", "\xe2\x82\xac"};
  for (std::size_t length : {1U, 7U, 8U, 9U, 16U, 23U}) {
    for (const std::string& special : specials) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text.replace(at, 1, special);
        const Json value = {{"k", text}};
        EXPECT_EQ(compact(value), value.dump()) << length << " " << at;
      }
    }
  }
}

TEST(CompactJson, PlainTextsOfEveryLengthAsDump) {
  std::string text;
  for (int length = 0; length < 40; ++length) {
    const Json value = Json::array({text, " !#~", "az09+/="});
    EXPECT_EQ(compact(value), value.dump());
    text.push_back(static_cast<char>(' ' + (length * 7) % 95));  // printable ASCII but '"' and '\\' vary
  }
}

TEST(CompactJson, InvalidUtf8AfterPlainBytesFails) {
  std::string out;
  EXPECT_FALSE(append_compact_json(out, Json(std::string(16, 'a') + "\xff")));
  EXPECT_FALSE(append_compact_json(out, Json(std::string(3, 'a') + "\xc3")));
}

}  // namespace
}  // namespace orvex::protocol
