/*
 * Checks read_json against a reference parser on a long list of edge cases, then pins down single
 * behaviors: number kinds, duplicate keys, NUL bytes, the depth error and very long strings. For
 * each case both parsers must accept or both refuse, and accepted values must be identical down to
 * the number kind.
 */
#include "protocol/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_reference.hpp"

namespace orvex::protocol {
namespace {

// Passed to both parsers; nested(127) must be accepted and nested(128) refused.
constexpr std::size_t kDepth = 127;

// Depth n gives n brackets each way, so nested(2) is "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each text read by the reader and by the library: both accept it or both
// refuse it, and accepted values are identical down to number kinds.
TEST(JsonReaderTest, AgreesWithTheLibraryOnEdgeCases) {
  const std::vector<std::string> cases = {
      // numbers
      "0", "-0", "-0.0", "0.0", "1", "-1", "1000", "1000.0", "1e3", "1E3", "1e+3", "1e-3", "-1e3",
      "18446744073709551615", "18446744073709551616", "99999999999999999999999",
      "9223372036854775807", "9223372036854775808", "-9223372036854775808",
      "-9223372036854775809", "-18446744073709551616", "1.7976931348623157e308",
      "1.7976931348623159e308", "1e308", "1e309", "1e400", "-1e999", "4.9e-324", "1e-400",
      "-1e-400", "0.1", "3.141592653589793238462643383279", std::string(400, '9'),
      "1." + std::string(300, '0') + "1", "01", "-01", "00", "1.", ".5", "-", "+1", "1e", "1e+",
      "1.e3", "0x10", "1_000", "[1,-0,2.5e-1]", "-a", "1ee3",
      // literals and structure
      "true", "false", "null", "tru", "nul", "True", "NaN", "Infinity", "-Infinity", "[]", "{}",
      "[ ]", "{ }", " [1 , 2] ", "\t{\"a\"\r\n:\n1}\r\n", "[1,]", "{\"a\":1,}", "[,1]", "{,}",
      "{\"a\"}", "{\"a\" 1}", "{1:2}", "{'a':1}", "[1 2]", "[", "{", "]", "}", "[1]]", "{}}", "",
      " ", "{}\f", "{}\v", "{} x", "{}{}", "[]\n[]", "// c\n{}", "{}/**/", "\xEF\xBB\xBF{}",
      "\xEF\xBB{}", "{\"a\":1}\xC2\xA0", std::string("[1]\0", 4), std::string("\0", 1),
      // duplicate keys: the last one wins
      R"({"a":1,"a":2})", R"({"k":{"x":1},"k":[2]})", R"({"b":1,"a":2,"b":{"c":3}})",
      R"({"a":[1,{"a":2,"a":3}],"a":"z"})",
      // strings and escapes
      R"("")", R"("abc")", R"("\"\\\/\b\f\n\r\t")", R"("\u0000")", R"("a\u0000b")",
      R"("\u00e9\u00C9\u20AC")", R"("\uD83D\uDE00")", R"("\ud83d\ude00")", R"("\uD83D")",
      R"("\uD83Dx")", R"("\uD83D\u0041")", R"("\uD83D\uD83D")", R"("\uDE00")", R"("\uDE00\uD83D")",
      R"("\uDBFF\uDFFF")", R"("\uD800\uDC00")", R"("\u12")", R"("\u12G4")", R"("\x41")",
      R"("\a")", R"("\)", R"("abc)", "\"a\tb\"", "\"a\nb\"", "\"\x1F\"", "\"\x7F\"",
      "\"[[[{{{\"", "\"" + std::string(100, 'x') + "\\n" + std::string(40, 'y') + "\"",
      // UTF-8 inside strings
      "\"\xC3\xA9\"", "\"\xC3\"", "\"\xC3x\"", "\"\xC0\x80\"", "\"\xC1\xBF\"", "\"\xE0\x80\x80\"",
      "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"", "\"\xEF\xBF\xBF\"",
      "\"\xF0\x8F\xBF\xBF\"", "\"\xF0\x90\x80\x80\"", "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"",
      "\"\xF5\x80\x80\x80\"", "\"\xFF\"", "\"\x80\"", "\"\xE2\x82\"", "\"\xE2\x82\xAC\"",
      "\"\xEF\xBB\xBFx\"", "\"" + std::string(20, 'a') + "\xC4\x9F" + std::string(20, 'b') + "\"",
      "\"" + std::string(33, 'a') + "\xFF" + "\"", "[\xC3\xA9]",
      // nesting
      nested(126), nested(127), nested(128), nested(1000), "{\"p\":" + nested(126) + "}",
      "{\"p\":" + nested(127) + "}", "[\"" + std::string(300, '[') + "\"]",
      std::string(200, '[') + "x",
      // protocol lines
      R"({"v":"0.1","kind":"request","command_id":"c1","request_id":"r1","type":"file.read","params":{"path":"src/a.txt","max_bytes":1e400}})",
      R"({"v":"0.1","kind":"request","command_id":"c1","request_id":"r1","type":"file.write","params":{"path":"a","content":"aGVsbG8=","encoding":"base64"},"timeout_ms":5000})",
  };
  for (const std::string& text : cases) {
    // Only the first 60 characters are traced, so the 400-digit and long string cases stay
    // readable.
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 60)));
    const auto ours = read_json(text, kDepth);
    const auto theirs = reference::parse(text, kDepth);
    // On a mismatch, prints our value if we accepted the text, or our error if we refused it.
    ASSERT_EQ(ours.has_value(), theirs.has_value()) << (ours ? ours->dump() : ours.error());
    if (ours) {
      EXPECT_TRUE(reference::identical(*ours, *theirs)) << ours->dump();
    }
  }
}

TEST(JsonReaderTest, KeepsNumberKindsAndTheLastDuplicate) {
  // "a" appears twice; the later [7] replaces -0, which is why "a" is indexed as an array below.
  const Json value = *read_json(R"({"a":-0,"b":1e3,"c":1000.0,"d":5,"e":-5,"a":[7]})", kDepth);
  // A non-negative integer with no fraction or exponent reads as unsigned.
  EXPECT_EQ(value["a"][0].type(), Json::value_t::number_unsigned);
  // An exponent or a decimal point makes a float even when the value is a whole number, as 1e3 and
  // 1000.0 show.
  EXPECT_EQ(value["b"].type(), Json::value_t::number_float);
  EXPECT_EQ(value["c"].type(), Json::value_t::number_float);
  EXPECT_EQ(value["d"].type(), Json::value_t::number_unsigned);
  EXPECT_EQ(value["e"].type(), Json::value_t::number_integer);
  // A minus sign makes "-0" a signed integer rather than unsigned.
  EXPECT_EQ(read_json("-0", kDepth)->type(), Json::value_t::number_integer);
  // The escaped surrogate pair must join into one four-byte UTF-8 character, not two separate
  // halves.
  EXPECT_EQ(read_json("\"\\uD83D\\uDE00\"", kDepth)->get<std::string>(), "\xF0\x9F\x98\x80");
}

TEST(JsonReaderTest, RefusesTextAfterANulByte) {
  // The library would stop at the NUL and accept these.
  EXPECT_FALSE(read_json(std::string("[1]\0", 4), kDepth).has_value());
  // The length 12 includes the NUL and the object after it, so the reader has to see past the NUL.
  EXPECT_FALSE(read_json(std::string("{} \0{\"a\":1}", 12), kDepth).has_value());
  EXPECT_FALSE(read_json(std::string("7\0", 2), kDepth).has_value());
}

// Going past the depth limit must give the named kJsonTooDeep error, not a general parse error.
TEST(JsonReaderTest, NamesTheDepthFault) {
  EXPECT_EQ(read_json(nested(128), kDepth).error(), kJsonTooDeep);
  // With a limit of 3, three levels pass and four fail, so the limit counts levels inclusively.
  EXPECT_TRUE(read_json(nested(3), 3).has_value());
  EXPECT_FALSE(read_json(nested(4), 3).has_value());
}

TEST(JsonReaderTest, ReadsALargeStringWhole) {
  // Just over 3 MiB, with a 'z' every 4099 bytes so the text is not one repeated byte.
  std::string content(3 * 1024 * 1024 + 7, 'A');
  for (std::size_t i = 0; i < content.size(); i += 4099) content[i] = 'z';
  const auto value = read_json("{\"content\":\"" + content + "\\n\"}", kDepth);
  ASSERT_TRUE(value.has_value());
  // The escaped \n at the end must decode to a real newline after the whole content.
  EXPECT_EQ((*value)["content"].get_ref<const std::string&>(), content + "\n");
}

}  // namespace
}  // namespace orvex::protocol
