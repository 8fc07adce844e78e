/*
 * Table-driven tests fix the wire behaviour of the protocol library. parse_line must accept
 * exactly one strict JSON value per line, nested at most 127 levels. describe_value must name
 * values for error messages, and read_request and read_cancel must turn parsed objects into
 * records or into exact error strings. build_response and build_event, with their serializers,
 * must write compact lines with a fixed key order, sorted nested keys and a fresh id each time,
 * and a response with invalid UTF-8 must become a fixed fallback line. Each test builds its own
 * input and shares no state, and most loop over a case vector under SCOPED_TRACE so a failure
 * names its input.
 */
#include "protocol/protocol.hpp"

#include <gtest/gtest.h>

#include "json_line.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orvex::protocol {
namespace {


// Puts depth opening brackets before as many closing ones, so the text nests exactly depth levels;
// depth 3 gives "[[[]]]".
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Nests the scalar 1 inside depth objects, each holding the single key "a"; depth 2 gives
// {"a":{"a":1}}, two levels.
std::string nested_objects(std::size_t depth) {
  std::string text;
  // Each pass opens one object level; its closing brace is added after the loop.
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

// ---- parse_line -------------------------------------------------------------

struct ParseCase {
  std::string text;
  // The value parse_line must produce; objects compare by key, so the expected value is written in
  // any key order.
  Json expected;
};

// Space, tab, CR and LF after the value are allowed. A repeated key keeps its last value even when
// the type changes, as in "k" going from object to array. Brackets and a byte-order mark inside a
// string are plain text.
TEST(ParseLineTest, AcceptsOneJsonValueWithTrailingLineWhiteSpace) {
  const std::vector<ParseCase> cases = {
      {R"({"a":1})", Json{{"a", 1}}},
      {"{\"a\":1}   \t\r\n", Json{{"a", 1}}},
      {"{\"a\":1}\r", Json{{"a", 1}}},
      {R"([1,"x",null,true])", Json::array({1, "x", nullptr, true})},
      {R"("text")", Json("text")},
      {R"({"command_id":"a","command_id":"b"})", Json{{"command_id", "b"}}},
      {R"({"k":{"x":1},"k":[2]})", Json{{"k", Json::array({2})}}},
      {R"({"s":"[[[{{{"})", Json{{"s", "[[[{{{"}}},
      {"{\"s\":\"\xEF\xBB\xBFx\"}", Json{{"s", "\xEF\xBB\xBFx"}}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_line(c.text);
    // ASSERT ends this case on failure, so *parsed below is never read from an empty result; the
    // reader's error is printed to help.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, c.expected);
  }
}

// Each text must be refused: nothing or only spaces, any text or second value after the first
// (even after a newline), form feed, vertical tab or a no-break space as trailing space, trailing
// commas, comments, NaN and Infinity, raw tab or newline in a string, single quotes, bare keys,
// leading zeros, an unclosed object, a leading byte-order mark and a string byte that is not
// UTF-8.
TEST(ParseLineTest, RefusesEverythingButStandardJson) {
  const std::vector<std::string> cases = {
      "",
      "   ",
      "{\"a\":1} x",
      "{\"a\":1}{}",
      "{\"a\":1}\n{}",
      "{\"a\":1}\f",
      "{\"a\":1}\v",
      "{\"a\":1}\xC2\xA0",
      "{\"a\":1,}",
      "[1,]",
      "// note\n{}",
      "/* note */{}",
      "{} // note",
      "{\"a\":NaN}",
      "{\"a\":Infinity}",
      "{\"a\":-Infinity}",
      "{\"a\":\"x\ty\"}",
      "{\"a\":\"x\ny\"}",
      "{'a':1}",
      "{a:1}",
      "{\"a\":01}",
      "{\"a\":1",
      "\xEF\xBB\xBF{}",
      "{\"a\":\"\xFF\"}",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_line(text).has_value());
  }
}

// Pairs the text of one number with the kind of number it must be stored as.
struct NumberCase {
  std::string text;
  Json::value_t type;
};

// Integers from 0 to 2^64-1 are number_unsigned and negative ones down to -2^63 are
// number_integer. A fraction, an exponent or a value past either end makes number_float:
// 18446744073709551616 is one past the unsigned maximum and -9223372036854775809 is one below the
// signed minimum.
TEST(ParseLineTest, HoldsIntegersAsIntegersAndEverythingElseAsFloat) {
  const std::vector<NumberCase> cases = {
      {"1000", Json::value_t::number_unsigned},
      {"0", Json::value_t::number_unsigned},
      {"18446744073709551615", Json::value_t::number_unsigned},
      {"-5", Json::value_t::number_integer},
      {"-9223372036854775808", Json::value_t::number_integer},
      {"1000.0", Json::value_t::number_float},
      {"1e3", Json::value_t::number_float},
      {"1E3", Json::value_t::number_float},
      {"18446744073709551616", Json::value_t::number_float},
      {"-9223372036854775809", Json::value_t::number_float},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Each number is wrapped in a one-element array and element 0's kind is checked.
    const Json value = line("[" + c.text + "]");
    ASSERT_TRUE(value.is_array());
    EXPECT_EQ(value[0].type(), c.type);
  }
}

// The limit counts every array and object, the outer request object too. 127 levels pass and 128
// fail, so "params" wrapping 126 arrays passes and wrapping 127 fails. A refusal must carry the
// text "recursion limit exceeded".
TEST(ParseLineTest, NestingLimitIs127Levels) {
  struct DepthCase {
    std::string text;
    bool accepted;
  };
  const std::vector<DepthCase> cases = {
      {nested_arrays(127), true},
      {nested_objects(127), true},
      {"{\"params\":" + nested_arrays(126) + "}", true},
      {nested_arrays(128), false},
      {nested_objects(128), false},
      {"{\"params\":" + nested_arrays(127) + "}", false},
      {nested_arrays(1000), false},
      // Brackets inside strings are text, not nesting.
      {"[\"" + std::string(300, '[') + "\"]", true},
      {"[\"\\\"" + std::string(300, '{') + "\"]", true},
  };
  for (const DepthCase& c : cases) {
    // Only the first 40 characters are traced, since some inputs are 1000 levels deep.
    SCOPED_TRACE(c.text.substr(0, 40));
    auto parsed = parse_line(c.text);
    EXPECT_EQ(parsed.has_value(), c.accepted);
    // The error text is checked only when a refusal was expected and happened; an unexpected
    // acceptance has already failed above, and calling error() on a value would be wrong.
    if (!c.accepted && !parsed) {
      EXPECT_EQ(parsed.error(), "recursion limit exceeded");
    }
  }
}

// ---- describe_value ---------------------------------------------------------

TEST(DescribeValueTest, NamesEachKindOfValue) {
  // Floats always show a fraction, so 1e3 reads as "1000.0". Strings are quoted with JSON escapes
  // and non-ASCII kept raw. Any array is "sequence" and any object is "map", whatever it holds.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-3", "integer `-3`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"0.1", "floating point `0.1`"},
      {"1000.0", "floating point `1000.0`"},
      {"1e3", "floating point `1000.0`"},
      {"-2.0", "floating point `-2.0`"},
      {R"("abc")", R"(string "abc")"},
      {R"("a\"b\\c\n\u0001ş")", R"(string "a\"b\\c\n\u0001ş")"},
      {"[]", "sequence"},
      {"[1,2]", "sequence"},
      {"{}", "map"},
      {R"({"a":1})", "map"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // The text is wrapped in an array so any kind of value can be passed, and element 0 is
    // described.
    EXPECT_EQ(describe_value(line("[" + text + "]")[0]), expected);
  }
}

// ---- read_request -----------------------------------------------------------

constexpr const char* kRequestFieldList =
    ", expected one of `v`, `kind`, `command_id`, `request_id`, `type`, `timeout_ms`, `params`";

// A request with all seven fields. timeout_ms comes back as an optional 64-bit unsigned and params
// as a Json value.
TEST(ReadRequestTest, ReadsAllFields) {
  auto read = read_request(line(
      R"({"v":"0.1","kind":"request","command_id":"c1","request_id":"r1","type":"file.read",)"
      R"("timeout_ms":2500,"params":{"path":"a.txt"}})"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->v, "0.1");
  EXPECT_EQ(read->kind, "request");
  EXPECT_EQ(read->command_id, "c1");
  EXPECT_EQ(read->request_id, "r1");
  EXPECT_EQ(read->type, "file.read");
  EXPECT_EQ(read->timeout_ms, std::optional<std::uint64_t>(2500));
  EXPECT_EQ(read->params, (Json{{"path", "a.txt"}}));
}

// One optional-field variant of an otherwise complete request, with the timeout_ms and params it
// must read as.
struct OptionalFieldCase {
  std::string extra;  // appended to a request with all required fields
  std::optional<std::uint64_t> timeout_ms;
  Json params;
};

// timeout_ms absent or null reads as nullopt, and 0 and the unsigned maximum are kept. params that
// is absent becomes an empty object, while an explicit null, an array or a string is kept as
// given.
TEST(ReadRequestTest, OptionalFieldsAndTheirDefaults) {
  const std::vector<OptionalFieldCase> cases = {
      {"", std::nullopt, Json::object()},
      {R"(,"timeout_ms":null)", std::nullopt, Json::object()},
      {R"(,"timeout_ms":0)", 0, Json::object()},
      {R"(,"timeout_ms":18446744073709551615)", std::numeric_limits<std::uint64_t>::max(),
       Json::object()},
      {R"(,"params":null)", std::nullopt, Json()},
      {R"(,"params":[1])", std::nullopt, Json::array({1})},
      {R"(,"params":"x")", std::nullopt, Json("x")},
  };
  for (const OptionalFieldCase& c : cases) {
    SCOPED_TRACE(c.extra);
    // The five required fields are always present, so only the appended extra text changes between
    // cases.
    auto read = read_request(
        line(R"({"v":"0.1","kind":"request","command_id":"c","request_id":"r","type":"t")" +
             c.extra + "}"));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->timeout_ms, c.timeout_ms);
    EXPECT_EQ(read->params, c.params);
  }
}

// read_request sees only the last value of a repeated key, "last" here, never "first".
TEST(ReadRequestTest, DuplicateKeyKeepsItsLastValue) {
  auto read = read_request(line(
      R"({"v":"0.1","kind":"request","command_id":"first","request_id":"r","type":"t",)"
      R"("command_id":"last"})"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->command_id, "last");
}

struct ReaderErrorCase {
  std::string text;
  std::string error;
};

// Messages follow "invalid type: X, expected Y", with "invalid value" for a right kind out of
// range: -1 is an integer but not a u64. Keys go in bytewise order: with {"v":5,"a":1}, "a" comes
// first and is unknown, and with "zz" the bad "v" comes first. An unknown "zz" still wins over a
// missing "v", since missing fields are checked only after all keys.
TEST(ReadRequestTest, ReaderErrors) {
  // Every required field except "v", so each case decides only how "v" looks and what is appended.
  const std::string ok_tail = R"("kind":"request","command_id":"c","request_id":"r","type":"t")";
  const std::vector<ReaderErrorCase> cases = {
      {R"({"v":0.1,)" + ok_tail + "}", "invalid type: floating point `0.1`, expected a string"},
      {R"({"v":null,)" + ok_tail + "}", "invalid type: null, expected a string"},
      {R"({"v":"0.1","kind":true,"command_id":"c","request_id":"r","type":"t"})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"v":"0.1","kind":"request","command_id":5,"request_id":"r","type":"t"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"v":"0.1","kind":"request","command_id":"c","request_id":{},"type":"t"})",
       "invalid type: map, expected a string"},
      {R"({"v":"0.1","kind":"request","command_id":"c","request_id":"r","type":["t"]})",
       "invalid type: sequence, expected a string"},
      {R"({"v":"0.1",)" + ok_tail + R"(,"timeout_ms":1000.0})",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"v":"0.1",)" + ok_tail + R"(,"timeout_ms":1e3})",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"v":"0.1",)" + ok_tail + R"(,"timeout_ms":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"v":"0.1",)" + ok_tail + R"(,"timeout_ms":"5"})",
       R"(invalid type: string "5", expected u64)"},
      {R"({"v":"0.1",)" + ok_tail + R"(,"timeout_ms":false})",
       "invalid type: boolean `false`, expected u64"},
      {R"({"v":"0.1",)" + ok_tail + R"(,"timeout_ms":{}})", "invalid type: map, expected u64"},
      // The first offending key in bytewise order decides.
      {R"({"v":"0.1",)" + ok_tail + R"(,"z":1,"a":2})",
       std::string("unknown field `a`") + kRequestFieldList},
      {R"({"v":5,"a":1})", std::string("unknown field `a`") + kRequestFieldList},
      {R"({"v":5,"zz":1})", "invalid type: integer `5`, expected a string"},
      {R"({"v":"0.1",)" + ok_tail + R"(,"Type":"x"})",
       std::string("unknown field `Type`") + kRequestFieldList},
      {R"({"v":"0.1",)" + ok_tail + R"(,"reason":"x"})",
       std::string("unknown field `reason`") + kRequestFieldList},
      // Missing fields are reported in declared order, after all keys are read.
      {"{}", "missing field `v`"},
      {R"({"v":"0.1","command_id":"c","request_id":"r"})", "missing field `kind`"},
      {R"({"v":"0.1","kind":"request","request_id":"r","type":"t"})", "missing field `command_id`"},
      {R"({"v":"0.1","kind":"request","command_id":"c","type":"t"})", "missing field `request_id`"},
      {R"({"v":"0.1","kind":"request","command_id":"c","request_id":"r"})", "missing field `type`"},
      {R"({"command_id":"c","zz":1})", std::string("unknown field `zz`") + kRequestFieldList},
      {R"({"command_id":7})", "invalid type: integer `7`, expected a string"},
  };
  for (const ReaderErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_request(line(c.text));
    // ASSERT stops the case before error() would be called on a successful read.
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
}

// ---- read_cancel ------------------------------------------------------------

TEST(ReadCancelTest, ReadsFieldsAndOptionalReason) {
  // A null or absent reason reads as nullopt, and an empty string stays an empty string rather
  // than becoming nullopt.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"v":"0.1","kind":"cancel","command_id":"c"})", std::nullopt},
      {R"({"v":"0.1","kind":"cancel","command_id":"c","reason":null})", std::nullopt},
      {R"({"v":"0.1","kind":"cancel","command_id":"c","reason":"kullanıcı"})", "kullanıcı"},
      {R"({"v":"0.1","kind":"cancel","command_id":"c","reason":""})", ""},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    auto read = read_cancel(line(text));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->v, "0.1");
    EXPECT_EQ(read->kind, "cancel");
    EXPECT_EQ(read->command_id, "c");
    EXPECT_EQ(read->reason, reason);
  }
}

// Cancel lines have their own field list. "type" and "request_id", valid in a request, are unknown
// fields here.
TEST(ReadCancelTest, ReaderErrors) {
  // The suffix every unknown-field message of a cancel carries, listing the four accepted keys in
  // declared order.
  const std::string fields = ", expected one of `v`, `kind`, `command_id`, `reason`";
  const std::vector<ReaderErrorCase> cases = {
      {R"({"v":"0.1","kind":"cancel","command_id":"c","reason":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"v":"0.1","kind":"cancel","command_id":"c","why":"x"})",
       "unknown field `why`" + fields},
      {R"({"v":"0.1","kind":"cancel","command_id":"c","type":"x"})",
       "unknown field `type`" + fields},
      {R"({"v":"0.1","kind":"cancel","command_id":"c","request_id":"r"})",
       "unknown field `request_id`" + fields},
      {R"({"v":0.1,"kind":"cancel","command_id":"c"})",
       "invalid type: floating point `0.1`, expected a string"},
      {R"({"v":"0.1","kind":null,"command_id":"c"})", "invalid type: null, expected a string"},
      {"{}", "missing field `v`"},
      {R"({"v":"0.1","command_id":"c"})", "missing field `kind`"},
      {R"({"v":"0.1","kind":"cancel","reason":"x"})", "missing field `command_id`"},
  };
  for (const ReaderErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_cancel(line(c.text));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
}

// ---- responses --------------------------------------------------------------

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// An id is 30 characters: "res_" then 26 characters, all from kAlphabet, which has 32 symbols and
// no I, L, O or U.
void expect_response_id(const std::string& id) {
  ASSERT_EQ(id.size(), 30u) << id;
  EXPECT_EQ(id.substr(0, 4), "res_");
  // The search starts at index 4, so only the 26 characters after the prefix are checked against
  // the alphabet.
  EXPECT_EQ(id.find_first_not_of(kAlphabet, 4), std::string::npos) << id;
}

// Top-level keys follow a fixed order with request_id before command_id, though build_response
// takes the command id first. The result's keys come out sorted bytewise: pid, process_id,
// started_at.
TEST(ResponseTest, SuccessLineKeepsDeclaredOrderAndSortsResultKeys) {
  const Response response = build_response(
      "c1", "r1", 12, line(R"({"started_at":1765000000000,"process_id":"proc_x","pid":4242})"));
  expect_response_id(response.response_id);
  EXPECT_TRUE(response.success());
  EXPECT_EQ(serialize_response(response),
            R"({"v":"0.1","kind":"response","response_id":")" + response.response_id +
                R"(","request_id":"r1","command_id":"c1","success":true,"duration_ms":12,)"
                R"("result":{"pid":4242,"process_id":"proc_x","started_at":1765000000000}})");
}

// An error outcome sets success to false, and "error" takes the place of "result", holding code,
// message, retryable and details.
TEST(ResponseTest, ErrorLineCarriesTheErrorRecord) {
  const Response response = build_response(
      "c2", "r2", 1, invalid_request("invalid_timeout", "timeout_ms sıfırdan büyük olmalı"));
  EXPECT_FALSE(response.success());
  EXPECT_EQ(serialize_response(response),
            R"({"v":"0.1","kind":"response","response_id":")" + response.response_id +
                R"(","request_id":"r2","command_id":"c2","success":false,"duration_ms":1,)"
                R"("error":{"code":"INVALID_REQUEST","message":"timeout_ms sıfırdan büyük olmalı",)"
                R"("retryable":false,"details":{"reason":"invalid_timeout"}}})");
}

// A null result still counts as success and is written as "result":null, not left out.
TEST(ResponseTest, NullResultIsWrittenAsNull) {
  const Response response = build_response("c", "r", 0, Json());
  EXPECT_TRUE(response.success());
  EXPECT_EQ(serialize_response(response),
            R"({"v":"0.1","kind":"response","response_id":")" + response.response_id +
                R"(","request_id":"r","command_id":"c","success":true,"duration_ms":0,"result":null})");
}

// The largest 64-bit duration must be written as the full integer 18446744073709551615.
TEST(ResponseTest, LargestDurationIsWrittenInFull) {
  const Response response =
      build_response("c", "r", std::numeric_limits<std::uint64_t>::max(), Json::object());
  EXPECT_NE(serialize_response(response).find(R"("duration_ms":18446744073709551615,)"),
            std::string::npos);
}

// Two responses built from equal arguments must still get different ids.
TEST(ResponseTest, EveryResponseGetsAFreshId) {
  const Response first = build_response("c", "r", 0, Json());
  const Response second = build_response("c", "r", 0, Json());
  EXPECT_NE(first.response_id, second.response_id);
}

// One response whose text cannot be written: its ids, its outcome (a result value or an error) and
// the exact line expected.
struct FallbackCase {
  std::string name;
  std::string command_id;
  std::string request_id;
  std::variant<Json, RuntimeError> outcome;
  std::string expected;
};

// If any text in the response is not valid UTF-8, the whole line becomes a fixed INTERNAL,
// retryable error. The ids are kept only when both are valid, and neither form has response_id or
// duration_ms.
TEST(ResponseTest, UnwritableResponseGivesTheFallbackLine) {
  const std::string with_ids =
      R"({"v":"0.1","kind":"response","request_id":"r1","command_id":"c1","success":false,)"
      R"("error":{"code":"INTERNAL","message":"yanıt serileştirilemedi","retryable":true}})";
  const std::string without_ids =
      R"({"v":"0.1","kind":"response","success":false,)"
      R"("error":{"code":"INTERNAL","message":"yanıt serileştirilemedi","retryable":true}})";
  const std::vector<FallbackCase> cases = {
      {"result text", "c1", "r1", Json{{"text", "ab\xFF"}}, with_ids},
      {"result key", "c1", "r1", Json{{"k\xC3", 1}}, with_ids},
      {"error message", "c1", "r1", runtime_error(ErrorCode::IoError, "bad \xE2\x82"), with_ids},
      {"error details", "c1", "r1", invalid_request("x\xFF", "m"), with_ids},
      {"request id", "c1", "r\xFF", Json(), without_ids},
      {"command id", "c\xFF", "r1", Json(), without_ids},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Response response = build_response(c.command_id, c.request_id, 5, c.outcome);
    const std::string text = serialize_response(response);
    EXPECT_EQ(text, c.expected);
    // The fallback line must itself pass the strict reader.
    EXPECT_TRUE(parse_line(text).has_value());
  }
  // The fallback line without ids is fixed at 128 bytes.
  EXPECT_EQ(without_ids.size(), 128u);
}

// ---- events -----------------------------------------------------------------

TEST(EventTest, LineKeepsDeclaredOrderAndSortsDataKeys) {
  // Event keys follow a fixed order ending in event, seq and data, and the keys inside data are
  // sorted, so chunk comes before stream.
  const Event event = build_event("c3", "r3", "process.output", 1,
                                  Json{{"stream", "stdout"}, {"chunk", "ok"}});
  expect_response_id(event.response_id);
  EXPECT_EQ(serialize_event(event),
            R"({"v":"0.1","kind":"event","response_id":")" + event.response_id +
                R"(","request_id":"r3","command_id":"c3","event":"process.output","seq":1,)"
                R"("data":{"chunk":"ok","stream":"stdout"}})");
}

// Empty ids are still written as empty strings, null data as null, and the largest seq in full.
TEST(EventTest, AllFieldsAreAlwaysWritten) {
  const Event event =
      build_event("", "", "process.exit", std::numeric_limits<std::uint64_t>::max(), Json());
  EXPECT_EQ(serialize_event(event),
            R"({"v":"0.1","kind":"event","response_id":")" + event.response_id +
                R"(","request_id":"","command_id":"","event":"process.exit",)"
                R"("seq":18446744073709551615,"data":null})");
}

// Each event gets its own id, even two events of one request.
TEST(EventTest, TwoEventsOfOneRequestHaveDifferentIds) {
  const Event first = build_event("c", "r", "process.output", 1, Json());
  const Event second = build_event("c", "r", "process.output", 2, Json());
  EXPECT_NE(first.response_id, second.response_id);
}

// Events replace each invalid byte with U+FFFD (bytes EF BF BD) instead of falling back. The chunk
// literal is split after \xFF because a C++ hex escape would otherwise take the following b as
// another hex digit.
TEST(EventTest, InvalidUtf8InTextsIsReplaced) {
  const Event event =
      build_event("c\xFF", "r", "terminal.output", 1, Json{{"chunk", "a\xFF" "b"}});
  const std::string text = serialize_event(event);
  EXPECT_NE(text.find(R"("command_id":"c)" "\xEF\xBF\xBD" R"(")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("chunk":"a)" "\xEF\xBF\xBD" R"(b")"), std::string::npos) << text;
  EXPECT_TRUE(parse_line(text).has_value());
}

// ---- string escaping on output ---------------------------------------------

struct EscapeCase {
  std::string text;
  std::string json;
};

TEST(OutputEscapingTest, OnlyTheStandardEscapes) {
  const std::vector<EscapeCase> cases = {
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x0b\x1b\x1f", R"("\u0001\u000b\u001b\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"ğüşıöçĞÜŞİÖÇ", "\"ğüşıöçĞÜŞİÖÇ\""},
      {"\xE2\x80\xA8 \xF0\x9F\x98\x80", "\"\xE2\x80\xA8 \xF0\x9F\x98\x80\""},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.json);
    // The same text goes in as request_id and as the result, so escaping is checked at the top
    // level and nested.
    const Response ok = build_response("c", c.text, 0, Json(c.text));
    const std::string ok_line = serialize_response(ok);
    EXPECT_NE(ok_line.find(R"("request_id":)" + c.json + ","), std::string::npos) << ok_line;
    EXPECT_NE(ok_line.find(R"("result":)" + c.json + "}"), std::string::npos) << ok_line;

    // The error message path: the text must be escaped the same way inside the error record.
    const Response failed = build_response("c", "r", 0, runtime_error(ErrorCode::IoError, c.text));
    const std::string failed_line = serialize_response(failed);
    EXPECT_NE(failed_line.find(R"("message":)" + c.json + ","), std::string::npos) << failed_line;

    // For events the text goes through command_id and through a string inside data.
    const Event event = build_event(c.text, "r", "e", 1, Json{{"chunk", c.text}});
    const std::string event_line = serialize_event(event);
    EXPECT_NE(event_line.find(R"("command_id":)" + c.json + ","), std::string::npos) << event_line;
    EXPECT_NE(event_line.find(R"("data":{"chunk":)" + c.json + "}"), std::string::npos)
        << event_line;
  }
}

}  // namespace
}  // namespace orvex::protocol
