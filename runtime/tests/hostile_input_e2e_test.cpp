// Hostile lines through the protocol: numbers beyond a double, deep nesting,
// escapes that are no text, huge lines. Each is malformed or answered as an
// invalid request, and the runtime serves the request after it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "runtime_process.hpp"

namespace orvex::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Each run gets a headless session on a fresh workspace, with permissions allowed and the software
// sandbox.
std::vector<std::string> session_args(const TempDir& ws) {
  return {"--headless", "--workspace", ws.path(), "--permission", "allow", "--sandbox", "software"};
}

// The same id serves as command_id and request_id, and the test matches responses by command_id.
std::string request(const std::string& id, const std::string& params) {
  return R"({"v":"0.1","kind":"request","command_id":")" + id + R"(","request_id":")" + id +
         R"(","type":"file.read","params":)" + params + "}";
}

// This valid read follows every hostile line; its answer shows the runtime kept serving.
const std::string kAfter = request("after", R"({"path":"a.txt"})");

// For example, nested(3) is "[[[]]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct HostileCase {
  std::string name;
  std::string line;
  bool answered;  // with an error Response; otherwise dropped as malformed

  friend void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<HostileCase> hostile_cases() {
  // 2 << 20 is 2,097,152 bytes.
  const std::string huge_text(2 << 20, 'x');  // far beyond the reader's buffer
  // In the nesting cases, the outer object plus 127 brackets makes 128 levels and is dropped. The
  // request object, the params object and 125 brackets make 127 levels, which is answered.
  return {
      {"max_bytes beyond a double", request("h", R"({"path":"a.txt","max_bytes":1e400})"), false},
      {"bare number beyond a double", "1e400", false},
      {"negative number beyond a double in any object", R"({"kind":"x","a":[-1e999]})", false},
      {"number beyond a double in a cancel",
       R"({"v":"0.1","kind":"cancel","command_id":"c","reason":1e309})", false},
      {"number beyond a double in a permission answer",
       R"({"kind":"permission_response","prompt_id":1e309})", false},
      {"number below a double's range is zero", request("h", R"({"path":"a.txt","max_bytes":1e-400})"),
       true},
      {"integer beyond 64 bits", request("h", R"({"path":"a.txt","max_bytes":123456789012345678901234567890})"),
       true},
      {"nesting of 128 levels", R"({"kind":"request","x":)" + nested(127) + "}", false},
      {"nesting of 127 levels in params", request("h", R"({"path":"a.txt","x":)" + nested(125) + "}"),
       true},
      {"a million open brackets", std::string(1'000'000, '['), false},
      {"lone surrogate escape", request("h", R"({"path":"\ud800"})"), false},
      {"escaped NUL in a path", request("h", R"({"path":"a\u0000b"})"), true},
      {"raw NUL in the line", std::string("{\"kind\":\"request\"\0}", 19), false},
      {"huge text in params", request("h", R"({"path":"a.txt","pad":")" + huge_text + "\"}"), true},
      {"huge garbage line", huge_text, false},
  };
}

class HostileLine : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileLine, IsRefusedAndTheNextRequestAnswered) {
  const HostileCase& c = GetParam();
  TempDir ws;
  const RunResult result = run_runtime(session_args(ws), {c.line, kAfter});
  ASSERT_EQ(result.status, 0) << result.stderr_text.substr(0, 2000);
  std::set<std::string> answered;
  for (const auto& line : result.stdout_lines) {
    const json response = json::parse(line);
    answered.insert(response["command_id"].get<std::string>());
    if (response["command_id"] == "h") {
      EXPECT_FALSE(response["success"].get<bool>()) << line;
      EXPECT_EQ(response["error"]["code"], "INVALID_REQUEST") << line;
    }
  }
  // "h" must be answered exactly when the case expects it, and "after" always.
  EXPECT_EQ(answered, (c.answered ? std::set<std::string>{"h", "after"} : std::set<std::string>{"after"}));
  // Only dropped lines that start with {"v" are checked for the stderr note, which carries the
  // line's byte length.
  if (!c.answered && c.line.starts_with("{\"v\"")) {
    EXPECT_THAT(result.stderr_text, HasSubstr("bozuk NDJSON (" + std::to_string(c.line.size()) + " bayt)"));
  }
}

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// becomes '_'.
INSTANTIATE_TEST_SUITE_P(Lines, HostileLine, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Bytes that are no UTF-8 end the reading (a read failure), never the process
// by a signal; the request before them is answered.
TEST(HostileInput, InvalidUtf8EndsTheSessionCleanly) {
  // The valid request is sent first, so its answer is the only output line.
  for (const std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    TempDir ws;
    const RunResult result =
        run_runtime(session_args(ws), {kAfter, request("h", "{\"path\":\"" + bad + "\"}")});
    // Exit status 1 marks the read failure; a crash by signal would give no exit status.
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.stdout_lines.size(), 1U);
    EXPECT_EQ(json::parse(result.stdout_lines[0])["command_id"], "after");
  }
}

}  // namespace
}  // namespace orvex::test
