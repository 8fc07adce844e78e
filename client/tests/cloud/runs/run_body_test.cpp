// Decoding the service's run record: required and optional members, step
// numbers, duplicate keys and hostile nesting.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cloud/runs/run_body.hpp"

namespace orvex::client::cloud {
namespace {

using protocol::Json;

Json full_record() {
  return Json{{"run_id", "r1"},
              {"status", "running"},
              {"stop_reason", nullptr},
              {"cancel_requested", false},
              {"message", "Fix the login form"},
              {"client_id", "c1"},
              {"workspace_id", "w1"},
              {"file_path", "  src/app.py "},
              {"start_action", "agent_task"},
              {"result_summary", nullptr},
              {"activity_steps", Json::array({Json{{"sira", 1}, {"ad", "plan"}, {"durum", "oldu"}}})},
              {"error_code", nullptr},
              {"orchestration_started", true},
              {"verification_state", "success"}};
}

TEST(RunBodyTest, DecodesEveryMember) {
  auto run = parse_run_body(" \n" + full_record().dump() + "\t ");
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->run_id, "r1");
  EXPECT_EQ(run->status, "running");
  EXPECT_FALSE(run->stop_reason);
  EXPECT_EQ(run->message, "Fix the login form");
  EXPECT_EQ(run->file_path, "  src/app.py ");
  EXPECT_EQ(run->start_action, "agent_task");
  EXPECT_EQ(run->verification_state, "success");
  EXPECT_TRUE(run->orchestration_started);
  ASSERT_EQ(run->activity_steps.size(), 1u);
  EXPECT_EQ(run->activity_steps[0], (ActivityStep{1, "plan", "oldu"}));
}

TEST(RunBodyTest, OptionalMembersMayBeAbsentOrNull) {
  Json record = full_record();
  for (const char* key : {"stop_reason", "file_path", "start_action", "result_summary", "activity_steps", "error_code",
                          "verification_state"}) {
    record.erase(key);
  }
  auto absent = parse_run_body(record.dump());
  ASSERT_TRUE(absent.has_value()) << absent.error();
  EXPECT_TRUE(absent->activity_steps.empty());
  record["activity_steps"] = nullptr;
  EXPECT_TRUE(parse_run_body(record.dump()).has_value());
  record["activity_steps"] = Json::array();
  EXPECT_TRUE(parse_run_body(record.dump()).has_value());
}

TEST(RunBodyTest, RefusesWhatTheRecordDoesNotAllow) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* expected_text;
  };
  const std::vector<Case> cases = {
      {"missing client_id", [](Json& r) { r.erase("client_id"); }, "client_id"},
      {"missing workspace_id", [](Json& r) { r.erase("workspace_id"); }, "workspace_id"},
      {"missing orchestration_started", [](Json& r) { r.erase("orchestration_started"); }, "orchestration_started"},
      {"status null", [](Json& r) { r["status"] = nullptr; }, "status"},
      {"cancel_requested as text", [](Json& r) { r["cancel_requested"] = "false"; }, "cancel_requested"},
      {"file_path as number", [](Json& r) { r["file_path"] = 3; }, "file_path"},
      {"negative sira", [](Json& r) { r["activity_steps"][0]["sira"] = -1; }, "sira"},
      {"fractional sira", [](Json& r) { r["activity_steps"][0]["sira"] = 1.5; }, "sira"},
      {"step without durum", [](Json& r) { r["activity_steps"][0].erase("durum"); }, "durum"},
      {"step as text", [](Json& r) { r["activity_steps"][0] = "plan"; }, "activity step"},
      {"steps as object", [](Json& r) { r["activity_steps"] = Json::object(); }, "activity_steps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = full_record();
    c.change(record);
    auto run = parse_run_body(record.dump());
    ASSERT_FALSE(run.has_value());
    EXPECT_NE(run.error().find(c.expected_text), std::string::npos) << run.error();
  }
}

TEST(RunBodyTest, StepNumbersCoverTheWholeUnsignedRange) {
  Json record = full_record();
  std::string text = record.dump();
  const std::string one = "\"sira\":1";
  text.replace(text.find(one), one.size(), "\"sira\":18446744073709551615");
  auto run = parse_run_body(text);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->activity_steps[0].sira, UINT64_MAX);
  text.replace(text.find("18446744073709551615"), 20, "18446744073709551616");  // beyond 64 bits
  EXPECT_FALSE(parse_run_body(text).has_value());
}

TEST(RunBodyTest, RefusesMalformedBodies) {
  const std::string record = full_record().dump();
  const std::vector<std::string> bodies = {
      "",
      "[]",
      "null",
      record + " {}",                                   // trailing data
      "\xEF\xBB\xBF" + record,                          // byte-order mark
      record.substr(0, record.size() - 1),              // cut short
      R"({"run_id":"a","run_id":"b"})",                 // a key given twice
      std::string(100'000, '[') + std::string(100'000, ']'),  // deep nesting
      "{\"run_id\":\"\xFF\"}",                          // invalid UTF-8
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 40));
    EXPECT_FALSE(parse_run_body(body).has_value());
  }
  auto twice = parse_run_body(R"({"activity_steps":[{"sira":1,"sira":2}]})");
  ASSERT_FALSE(twice.has_value());
  EXPECT_NE(twice.error().find("duplicate"), std::string::npos) << twice.error();
}

}  // namespace
}  // namespace orvex::client::cloud
