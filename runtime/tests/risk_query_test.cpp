/*
 * Tests risk_query_answer, which takes one JSON line and the session's shell and returns either
 * the text of a risk_result line or nothing. In these rows a line is answered only when kind is
 * exactly risk_query and risk_id, command_type and command_text are strings that stay non-empty
 * after trimming. command_type must also be terminal.run or process.start. The command is then
 * classified with the given shell and its level reported as allow, ask, danger or deny.
 */
#include "permission/risk_query.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sandbox/sandbox_mode.hpp"

namespace orvex::runtime {
namespace {

// The answer is compared as a whole string, so this fixes its key order and the "v" value it
// carries.
std::string result_line(const std::string& risk_id, const std::string& risk_class) {
  return R"({"kind":"risk_result","risk_class":")" + risk_class + R"(","risk_id":")" + risk_id +
         R"(","v":"0.1"})";
}

// Builds a risk_query object with kind as its first key; fields supplies the rest,
// comma-separated.
std::string query(const std::string& fields) { return R"({"kind":"risk_query",)" + fields + "}"; }

struct QueryCase {
  std::string line;
  // nullopt means the line must be dropped with no reply.
  std::optional<std::string> answer;
};

TEST(RiskQueryTest, AnswersWellFormedQuestionsAndDropsTheRest) {
  // Values are trimmed, including raw and escaped multi-byte white space, but kind is not, and
  // matching is case-sensitive, so Terminal.Run, Risk_Query and " risk_query" are all dropped. A
  // non-string or blank id or text, a missing key, unclosed JSON, a top-level array and bytes
  // before the opening brace also drop the line. Extra keys and any v are ignored.
  const std::vector<QueryCase> cases = {
      {query(R"("risk_id":"q1","command_type":"terminal.run","command_text":"ls")"), result_line("q1", "allow")},
      {query(R"("risk_id":"q2","command_type":"process.start","command_text":"git push")"),
       result_line("q2", "ask")},
      {query(R"("risk_id":"q3","command_type":"terminal.run","command_text":"rm -rf build")"),
       result_line("q3", "danger")},
      {query(R"("risk_id":"q4","command_type":"terminal.run","command_text":"rm -rf /")"),
       result_line("q4", "deny")},
      {query(R"q("risk_id":"q5","command_type":"terminal.run","command_text":"echo $(rm -rf /)")q"),
       result_line("q5", "deny")},
      {query(R"("risk_id":"q6","command_type":"terminal.run","command_text":"echo x > ~/.bashrc")"),
       result_line("q6", "ask")},
      // Trimming of Unicode white space.
      {query(R"("risk_id":"q1","command_type":"terminal.run ","command_text":"ls")"), result_line("q1", "allow")},
      {query(R"("risk_id":" q1 ","command_type":"terminal.run","command_text":"ls")"), result_line("q1", "allow")},
      {query("\"risk_id\":\"\xE3\x80\x80q1\\u00a0\",\"command_type\":\"\\tprocess.start\","
             "\"command_text\":\"\\u2003ls\\n\""),
       result_line("q1", "allow")},
      // Other keys, "v" included, are ignored.
      {query(R"("v":"9.9","risk_id":"q1","command_type":"terminal.run","command_text":"ls","x":[1])"),
       result_line("q1", "allow")},
      {R"({"risk_id":"q1","command_type":"terminal.run","command_text":"ls","kind":"risk_query","v":"0.1"})",
       result_line("q1", "allow")},
      // Dropped questions.
      {query(R"("risk_id":"q1","command_type":"Terminal.Run","command_text":"ls")"), std::nullopt},
      {query(R"("risk_id":"q1","command_type":"file.read","command_text":"ls")"), std::nullopt},
      {query(R"("risk_id":"q1","command_type":"","command_text":"ls")"), std::nullopt},
      {query(R"("risk_id":"q1","command_text":"ls")"), std::nullopt},
      {query(R"("risk_id":7,"command_type":"terminal.run","command_text":"ls")"), std::nullopt},
      {query(R"("risk_id":"  ","command_type":"terminal.run","command_text":"ls")"), std::nullopt},
      {query(R"("command_type":"terminal.run","command_text":"ls")"), std::nullopt},
      {query(R"("risk_id":"q1","command_type":"terminal.run","command_text":" \t ")"), std::nullopt},
      {query(R"("risk_id":"q1","command_type":"terminal.run","command_text":["ls"])"), std::nullopt},
      {query(R"("risk_id":"q1","command_type":"terminal.run")"), std::nullopt},
      {R"({"kind":"Risk_Query","risk_id":"q1","command_type":"terminal.run","command_text":"ls"})", std::nullopt},
      {R"({"kind":" risk_query","risk_id":"q1","command_type":"terminal.run","command_text":"ls"})", std::nullopt},
      {R"({"kind":"request","risk_id":"q1","command_type":"terminal.run","command_text":"ls"})", std::nullopt},
      {R"({"risk_id":"q1","command_type":"terminal.run","command_text":"ls"})", std::nullopt},
      {R"({"kind":"risk_query","risk_id":"q1","command_type":"terminal.run","command_text":"ls")", std::nullopt},
      {R"(["risk_query"])", std::nullopt},
      {"\xEF\xBB\xBF" + query(R"("risk_id":"q1","command_type":"terminal.run","command_text":"ls")"),
       std::nullopt},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(risk_query_answer(ShellKind::Bash, c.line), c.answer);
  }
}

// Under Cmd nothing is parsed, so even ls only asks; a Windows dir line is allowed under
// PowerShell but asks under Bash, and two identical calls must return the same answer.
TEST(RiskQueryTest, ClassifiesWithTheSessionShellAndAnswersAlike) {
  const std::string line = query(R"("risk_id":"q1","command_type":"terminal.run","command_text":"ls")");
  EXPECT_EQ(risk_query_answer(ShellKind::Cmd, line), result_line("q1", "ask"));
  EXPECT_EQ(risk_query_answer(ShellKind::Bash, line), risk_query_answer(ShellKind::Bash, line));
  const std::string windows = query(R"("risk_id":"q1","command_type":"terminal.run","command_text":"dir C:\\x")");
  EXPECT_EQ(risk_query_answer(ShellKind::PowerShell, windows), result_line("q1", "allow"));
  EXPECT_EQ(risk_query_answer(ShellKind::Bash, windows), result_line("q1", "ask"));
}

}  // namespace
}  // namespace orvex::runtime
