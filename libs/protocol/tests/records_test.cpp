// The permission and risk records: what a "permission_response" and a
// "risk_query" line are read as, and the "permission.request" event line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json_line.hpp"
#include "protocol/permission_records.hpp"
#include "protocol/risk_records.hpp"

namespace orvex::protocol {
namespace {

// not_json is set only when the text does not parse, as in an unclosed object or plain words. JSON
// that is no usable answer gives not_json false and no response: an unknown decision, a missing
// decision, a non-string prompt_id, another kind or an array. An extra key such as "x" does not
// stop a read.
TEST(PermissionResponseRecord, ReadsAnswersAndTellsNoJsonFromIgnoredLines) {
  struct Case {
    std::string line;
    bool not_json;
    std::optional<PermissionDecision> decision;
  };
  const std::string ids = R"("prompt_id":"prm_1","command_id":"c1")";
  const std::vector<Case> cases = {
      {R"({"kind":"permission_response",)" + ids + R"(,"decision":"allow_once"})", false,
       PermissionDecision::AllowOnce},
      {R"({"kind":"permission_response",)" + ids + R"(,"decision":"deny","x":1})", false,
       PermissionDecision::Deny},
      {R"({"kind":"permission_response",)" + ids + R"(,"decision":"allow_always"})", false, std::nullopt},
      {R"({"kind":"permission_response",)" + ids + "}", false, std::nullopt},
      {R"({"kind":"permission_response","prompt_id":7,"command_id":"c1","decision":"deny"})", false,
       std::nullopt},
      {R"({"kind":"request",)" + ids + R"(,"decision":"deny"})", false, std::nullopt},
      {R"(["permission_response"])", false, std::nullopt},
      {R"({"kind":"permission_response")", true, std::nullopt},
      {"not json", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const PermissionResponseRead read = read_permission_response(c.line);
    EXPECT_EQ(read.not_json, c.not_json);
    // ASSERT ensures *c.decision below is read only when a decision was expected and one was read.
    ASSERT_EQ(read.response.has_value(), c.decision.has_value());
    if (!read.response) continue;
    EXPECT_EQ(read.response->decision, *c.decision);
    EXPECT_EQ(read.response->prompt_id, "prm_1");
    EXPECT_EQ(read.response->command_id, "c1");
  }
}

// Every key of the question appears in data; fields left unset (cwd, reason, risk_class, run_id)
// are written as null, and category Exec becomes "exec". The prompt id and seq passed in appear as
// "prompt_id" and "seq".
TEST(PermissionRequestRecord, EventLineCarriesEveryKeyOfTheQuestion) {
  PermissionRequest request;
  request.command_id = "c1";
  request.request_id = "r1";
  request.command_type = "terminal.run";
  request.paths = {"/w/a"};
  request.detail = "run";
  request.command_text = "ls";
  request.category = PermissionCategory::Exec;
  // The event line is parsed back so its fields can be compared as values.
  const Json event = line(permission_request_line(request, "prm_1", 4));
  EXPECT_EQ(event["kind"], "event");
  EXPECT_EQ(event["event"], "permission.request");
  EXPECT_EQ(event["command_id"], "c1");
  EXPECT_EQ(event["request_id"], "r1");
  EXPECT_EQ(event["seq"], 4);
  EXPECT_EQ(event["data"], (Json{{"command_id", "c1"},
                                 {"command_text", "ls"},
                                 {"command_type", "terminal.run"},
                                 {"cwd", nullptr},
                                 {"detail", "run"},
                                 {"paths", {"/w/a"}},
                                 {"permission", "exec"},
                                 {"prompt_id", "prm_1"},
                                 {"reason", nullptr},
                                 {"risk_class", nullptr},
                                 {"run_id", nullptr}}));
}

// The ids and texts are trimmed of white space at both ends, including U+3000, no-break space,
// tab, em space and newline, and the unknown "v" key is ignored. Dropped lines: command_type
// file.read, a risk_id that is only a space, no command_text, a wrongly cased kind, no kind, and
// an array.
TEST(RiskQueryRecord, ReadsTrimmedQuestionsAndDropsTheRest) {
  const std::optional<RiskQuery> read = read_risk_query(
      "{\"kind\":\"risk_query\",\"risk_id\":\"\xE3\x80\x80q1\\u00a0\",\"command_type\":\"\\tprocess.start\","
      "\"command_text\":\"\\u2003ls -l\\n\",\"v\":\"9.9\"}");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->risk_id, "q1");
  EXPECT_EQ(read->command_type, "process.start");
  EXPECT_EQ(read->command_text, "ls -l");
  for (const std::string dropped : {
           R"({"kind":"risk_query","risk_id":"q1","command_type":"file.read","command_text":"ls"})",
           R"({"kind":"risk_query","risk_id":" ","command_type":"terminal.run","command_text":"ls"})",
           R"({"kind":"risk_query","risk_id":"q1","command_type":"terminal.run"})",
           R"({"kind":"Risk_Query","risk_id":"q1","command_type":"terminal.run","command_text":"ls"})",
           R"({"risk_id":"q1","command_type":"terminal.run","command_text":"ls"})",
           R"(["risk_query"])",
       })
    EXPECT_FALSE(read_risk_query(dropped).has_value()) << dropped;
}

// A result line is compact with keys sorted bytewise and "v" set to "0.1"; the quote in the id is
// escaped and ç is written raw.
TEST(RiskResultRecord, ResultLineIsCompactWithSortedKeys) {
  EXPECT_EQ(risk_result_line("q\"1\xC3\xA7", "danger"),
            "{\"kind\":\"risk_result\",\"risk_class\":\"danger\",\"risk_id\":\"q\\\"1\xC3\xA7\",\"v\":\"0.1\"}");
}

}  // namespace
}  // namespace orvex::protocol
