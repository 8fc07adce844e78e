/*
 * Tests `parse_scenario`, which turns scenario JSON text into a list of typed steps or returns an
 * error text. A table of malformed documents checks that each refusal names where it went wrong.
 * Document-level faults start with "scenario:", and step faults start with "step N" plus the kind
 * in parentheses once it is known. Other tests cover the step-count, byte-size and nesting limits,
 * read one scenario holding every step kind to check stored fields and defaults, and require each
 * built-in scenario to parse.
 */
#include "scenario_parse.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "builtin_scenarios.hpp"

namespace orvex::service {
namespace {

using ::testing::HasSubstr;

// Wraps a comma-joined list of step objects in a minimal document; for example steps("1") yields
// {"steps": [1]}, which lets a case test one malformed step on its own.
std::string steps(const std::string& list) { return R"({"steps": [)" + list + "]}"; }

// A valid command step with ref `c`, reused wherever a case needs a real earlier command for an
// await or a duplicate ref to point at.
const std::string kCommand = R"({"step": "command", "ref": "c", "type": "file.read", "params": {"path": "a"}})";

// One refusal case: the input text and a substring its error must contain, so short fragments can
// skip the "step 1 (kind):" prefix.
struct BadCase {
  std::string text;
  std::string error;
};

// Step numbers count from 1, and refs only resolve backwards: an await naming `c` before the
// command defining it is refused. A cancel naming a risk_query ref is refused because the ref is
// not a command. Command `timeout_ms` must be a positive integer, so 0, -1 and 1.5 all fail. An
// await timeout of 86400001 is one past the allowed 86400000 ms, which is 24 hours.
TEST(ScenarioParse, RefusesWithTheStepAndKeyAtFault) {
  const BadCase cases[] = {
      {"{", "scenario: not JSON"},
      {"[]", "scenario: must be an object"},
      {"{}", "scenario: `steps` is required"},
      {R"({"steps": {}})", "scenario: `steps` must be an array"},
      {R"({"steps": []})", "scenario: `steps` is empty"},
      {R"({"steps": [{"step": "set"}], "extra": 1})", "scenario: unknown key `extra`"},
      {steps("1"), "step 1: must be an object"},
      {steps("{}"), "step 1: `step` is required"},
      {steps(R"({"step": 5})"), "step 1: `step` must be a text"},
      {steps(R"({"step": "jump"})"), "step 1 (jump): unknown step kind"},
      {steps(R"({"step": "command", "type": "file.Read"})"),
       R"(step 1 (command): `type` "file.Read" is not a command type)"},
      {steps(R"({"step": "command"})"), "step 1 (command): `type` is required"},
      {steps(R"({"step": "command", "type": "git.status", "params": []})"), "`params` must be an object"},
      {steps(R"({"step": "command", "type": "git.status", "paramz": {}})"), "step 1 (command): unknown key `paramz`"},
      {steps(R"({"step": "command", "type": "git.status", "timeout_ms": 0})"), "`timeout_ms` must be an integer"},
      {steps(R"({"step": "command", "type": "git.status", "timeout_ms": -1})"), "`timeout_ms` must be an integer"},
      {steps(R"({"step": "command", "type": "git.status", "timeout_ms": 1.5})"), "`timeout_ms` must be an integer"},
      {steps(R"({"step": "command", "type": "git.status", "command_id": ""})"), "`command_id` must not be empty"},
      {steps(R"({"step": "command", "type": "git.status", "activity": true})"), "`activity` must be a non-empty"},
      {steps(R"({"step": "command", "type": "git.status", "ref": "../x"})"), "`ref` must be 1 to 64"},
      {steps(R"({"step": "await", "ref": "c"}, )" + kCommand), "step 1: ref `c` names no earlier step"},
      {steps(kCommand + "," + kCommand), "step 2: ref `c` is used twice"},
      {steps(R"({"step": "risk_query", "ref": "r", "command_type": "terminal.run", "command_text": "ls"},
                {"step": "cancel", "ref": "r"})"),
       "step 2: ref `r` is not a command"},
      {steps(R"({"step": "result_query", "ref": "nothing"})"), "step 1: ref `nothing` names no earlier step"},
      {steps(R"({"step": "risk_query", "command_type": "terminal.run"})"), "`command_text` is required"},
      {steps(R"({"step": "batch_approval_request"})"), "`members` is required"},
      {steps(R"({"step": "batch_approval_request", "members": {}})"), "`members` must be an array"},
      {steps(R"({"step": "batch_approval_request", "members": [1]})"), "every member must be an object"},
      {steps(R"({"step": "batch_approval_request", "members": [{"command_ref": 1}]})"), "must be a text"},
      {steps(R"({"step": "batch_approval_request", "members": [{"command_ref": "w"}]})"),
       "member command_ref `w` names no command step"},
      {steps(R"({"step": "set", "status": "done"})"), R"(step 1 (set): `status` "done" is not a run status)"},
      {steps(R"({"step": "set", "verification_state": "Success"})"), "is not a verification state"},
      {steps(R"({"step": "set", "result_summary": 3})"), "`result_summary` must be a text or null"},
      {steps(R"({"step": "set", "activity": {"ad": "plan"}})"), "step 1 (set): activity: `durum` is required"},
      {steps(R"({"step": "set", "activity": {"ad": "", "durum": "oldu"}})"), "must not be empty"},
      {steps(kCommand + R"(, {"step": "await", "ref": "c", "on_failure": {"x": 1}})"),
       "step 2 (await): on_failure: unknown key `x`"},
      {steps(kCommand + R"(, {"step": "await", "ref": "c", "verification": "yes"})"), "`verification` must be true"},
      {steps(kCommand + R"(, {"step": "await", "ref": "c", "timeout_ms": 86400001})"), "from 1 to 86400000"},
  };
  // SCOPED_TRACE prints the input of whichever case fails. ASSERT_FALSE ends the whole test at the
  // first accepted input, so error() is only read on a failed result.
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto scenario = parse_scenario(c.text);
    ASSERT_FALSE(scenario.has_value());
    EXPECT_THAT(scenario.error(), HasSubstr(c.error));
  }
}

// Each limit is pushed one step past its edge and must give its own message.
TEST(ScenarioParse, Limits) {
  std::string many;
  // The loop runs from 0 to kMaxScenarioSteps inclusive, which gives one step more than the limit;
  // the expected message ties that limit to 1000.
  for (std::size_t i = 0; i <= kMaxScenarioSteps; ++i) many += std::string(i ? "," : "") + R"({"step": "set"})";
  EXPECT_THAT(parse_scenario(steps(many)).error(), HasSubstr("more than 1000 steps"));

  // A summary of exactly kMaxScenarioBytes characters plus the surrounding JSON makes the whole
  // text larger than the byte limit.
  const std::string padded = steps(R"({"step": "set", "result_summary": ")" + std::string(kMaxScenarioBytes, 'x') +
                                   R"("})");
  EXPECT_THAT(parse_scenario(padded).error(), HasSubstr("larger than"));

  // One hundred nested arrays inside `params` must be refused with a recursion-limit message
  // rather than parsed.
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  EXPECT_THAT(parse_scenario(steps(R"({"step": "command", "type": "git.status", "params": {"x": )" + deep + "}}")).error(),
              HasSubstr("recursion limit"));
}

// One scenario with eight steps covers every kind; it has two commands so that later refs such as
// `w` and `b` have targets.
TEST(ScenarioParse, ReadsEveryKind) {
  const auto scenario = parse_scenario(R"({"description": "all kinds", "steps": [
    {"step": "command", "type": "terminal.run", "params": {"command": "ls"}, "timeout_ms": 5000,
     "command_id": "fixed", "activity": false},
    {"step": "command", "ref": "w", "type": "file.write", "activity": "yaz file.write"},
    {"step": "risk_query", "ref": "r", "command_type": "terminal.run", "command_text": "rm -rf /"},
    {"step": "batch_approval_request", "ref": "b", "members": [{"command_ref": "w", "command_type": "file.write"}]},
    {"step": "cancel", "ref": "w"},
    {"step": "result_query", "ref": "step1"},
    {"step": "await", "ref": "b", "timeout_ms": 20, "verification": true,
     "on_failure": {"status": "completed", "stop_reason": "user_denied"},
     "on_timeout": {"status": "failed", "result_summary": null}},
    {"step": "set", "status": "completed", "file_path": "a.txt", "verification_state": null,
     "activity": {"ad": "plan", "durum": "oldu"}}]})");
  ASSERT_TRUE(scenario.has_value()) << scenario.error();
  ASSERT_EQ(scenario->steps.size(), 8u);

  const auto& first = std::get<CommandStep>(scenario->steps[0]);
  // A command given no ref gets "step1", built from its 1-based position, so later steps can still
  // name it.
  EXPECT_EQ(first.ref, "step1");
  EXPECT_EQ(first.command_id, "fixed");
  EXPECT_EQ(first.timeout_ms, 5000u);
  // `"activity": false` is stored as no activity text, while a text such as "yaz file.write" is
  // kept as given.
  EXPECT_EQ(first.activity, std::nullopt);
  EXPECT_EQ(first.params, Json({{"command", "ls"}}));
  const auto& second = std::get<CommandStep>(scenario->steps[1]);
  // A command without `params` gets an empty JSON object, not null.
  EXPECT_EQ(second.params, Json::object());
  EXPECT_EQ(second.activity, "yaz file.write");

  // Index 6 is the await; its `timeout_ms` becomes a std::chrono duration, and the `on_failure`
  // and `on_timeout` blocks keep their keys as raw JSON, with a JSON null staying null.
  const auto& await = std::get<AwaitStep>(scenario->steps[6]);
  EXPECT_EQ(await.timeout, std::chrono::milliseconds(20));
  EXPECT_TRUE(await.verification);
  ASSERT_TRUE(await.on_failure.has_value());
  EXPECT_EQ(await.on_failure->fields, Json({{"status", "completed"}, {"stop_reason", "user_denied"}}));
  EXPECT_EQ(await.on_timeout->fields, Json({{"status", "failed"}, {"result_summary", nullptr}}));

  // A set step gathers its run-record keys into `change.fields`, including an explicit null. It
  // keeps `activity` apart as a structured value.
  const auto& set = std::get<SetStep>(scenario->steps[7]);
  EXPECT_EQ(set.change.fields, Json({{"status", "completed"}, {"file_path", "a.txt"}, {"verification_state", nullptr}}));
  EXPECT_EQ(set.change.activity->durum, "oldu");
}

// Names are looked up by exact text: "Demo" with a capital letter finds nothing, though "demo"
// does.
TEST(ScenarioParse, BuiltinsAreValid) {
  for (const char* name : {"demo", "ask", "batch", "deny"}) {
    SCOPED_TRACE(name);
    const auto text = builtin_scenario_text(name);
    ASSERT_TRUE(text.has_value());
    const auto scenario = parse_scenario(*text);
    EXPECT_TRUE(scenario.has_value()) << scenario.error();
  }
  EXPECT_FALSE(builtin_scenario_text("Demo").has_value());
}

}  // namespace
}  // namespace orvex::service
