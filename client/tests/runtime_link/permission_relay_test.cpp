// The permission relay on a child record: batch auto-approval, the open
// prompt, dropped events and the payload.
#include <gtest/gtest.h>

#include "runtime_link/permission_relay.hpp"

namespace orvex::client::runtime_link {
namespace {

using protocol::Json;

Json event(const std::string& prompt_id, const std::string& command_id, Json extra = Json::object()) {
  Json data{{"prompt_id", prompt_id}, {"command_id", command_id}, {"permission", "fs.write"},
            {"command_type", "file.write"}, {"paths", {"a.txt", "b.txt"}}, {"run_id", nullptr}};
  data.update(extra);
  return Json{{"kind", "event"}, {"event", "permission.request"}, {"command_id", command_id}, {"data", data}};
}

Json member(const std::string& command_id, Json paths = {"a.txt", "b.txt"}) {
  return Json{{"command_id", command_id}, {"command_type", "file.write"}, {"target_paths", std::move(paths)}};
}

class Relay : public ::testing::Test {
 protected:
  std::optional<std::string> handle(const Json& line) { return on_permission_request(line, child, prompts); }
  bool shown() {
    auto got = receiver.receive(std::chrono::steady_clock::now());
    return std::holds_alternative<PermissionPromptPayload>(got);
  }

  ChildRecord child;
  PromptBroadcast prompts;
  PromptReceiver receiver = prompts.subscribe();
};

TEST_F(Relay, MatchingMembersAnswerInOrderWithoutShowing) {
  child.active_run_id = "run1";
  child.approved_members = {member("c1"), member("c1")};
  auto first = handle(event("prm_1", "c1"));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first,
            R"({"command_id":"c1","decision":"allow_once","kind":"permission_response","prompt_id":"prm_1","run_id":"run1","v":"0.1"})");
  EXPECT_EQ(child.approved_cursor, 1U);
  EXPECT_TRUE(handle(event("prm_2", "c1")));
  EXPECT_EQ(child.approved_cursor, 2U);
  EXPECT_FALSE(handle(event("prm_3", "c1"))) << "the list is used up";
  EXPECT_TRUE(shown());
  EXPECT_FALSE(child.open_prompt->run_id.empty());
}

TEST_F(Relay, DangerInAnyCaseIsShownAndKeepsTheBatch) {
  child.approved_members = {member("c1")};
  EXPECT_FALSE(handle(event("prm_1", "c1", {{"risk_class", "DanGer"}})));
  EXPECT_TRUE(shown());
  EXPECT_EQ(child.approved_members.size(), 1U);
  EXPECT_EQ(child.approved_cursor, 0U);
}

TEST_F(Relay, AMismatchForTheCursorsCommandVoidsTheBatch) {
  child.approved_members = {member("c1", {"b.txt", "a.txt"}), member("c2")};
  EXPECT_FALSE(handle(event("prm_1", "c1")));
  EXPECT_TRUE(shown());
  EXPECT_TRUE(child.approved_members.empty());
  EXPECT_EQ(child.approved_cursor, 0U);
}

TEST_F(Relay, AnotherCommandLeavesTheBatchAlone) {
  child.approved_members = {member("c1")};
  EXPECT_FALSE(handle(event("prm_1", "c9")));
  EXPECT_TRUE(shown());
  EXPECT_EQ(child.approved_members.size(), 1U);
}

TEST_F(Relay, AMemberWithoutCommandTypeNeverMatches) {
  child.approved_members = {Json{{"command_id", "c1"}, {"target_paths", Json::array()}}};
  Json line = event("prm_1", "c1", {{"paths", Json::array()}});
  line["data"].erase("command_type");
  EXPECT_FALSE(handle(line));
  EXPECT_TRUE(shown());
}

TEST_F(Relay, ASecondPromptWhileOneIsOpenIsDropped) {
  EXPECT_FALSE(handle(event("prm_1", "c1")));
  EXPECT_FALSE(handle(event("prm_2", "c1")));
  EXPECT_TRUE(shown());
  EXPECT_FALSE(shown());
  EXPECT_EQ(child.open_prompt->prompt_id, "prm_1");
}

TEST_F(Relay, EventsWithoutIdsAreDropped) {
  Json no_prompt = event("", "c1");
  EXPECT_FALSE(handle(no_prompt));
  Json no_command = event("prm_1", "");
  no_command["command_id"] = 5;
  EXPECT_FALSE(handle(no_command));
  EXPECT_FALSE(handle(Json::array()));
  EXPECT_FALSE(child.open_prompt);
  EXPECT_FALSE(shown());
}

TEST_F(Relay, CommandIdFallsBackToTheEventLine) {
  Json line = event("prm_1", "c1");
  line["data"].erase("command_id");
  EXPECT_FALSE(handle(line));
  EXPECT_EQ(child.open_prompt->command_id, "c1");
}

TEST_F(Relay, PayloadTakesTextsAndSkipsOtherPathElements) {
  child.active_run_id = "r";
  handle(event("prm_1", "c1", {{"paths", {"x", 3, "y"}}, {"reason", 7}, {"cwd", "sub"}, {"risk_class", "ask"}}));
  auto got = receiver.receive(std::chrono::steady_clock::now());
  ASSERT_TRUE(std::holds_alternative<PermissionPromptPayload>(got));
  const auto& p = std::get<PermissionPromptPayload>(got);
  EXPECT_EQ(p.paths, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(p.reason, std::nullopt);
  EXPECT_EQ(p.cwd, "sub");
  EXPECT_EQ(p.risk_class, "ask");
  EXPECT_EQ(p.run_id, "r");
  EXPECT_EQ(p.permission, "fs.write");
}

}  // namespace
}  // namespace orvex::client::runtime_link
