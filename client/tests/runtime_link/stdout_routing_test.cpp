// Routing of the runtime's stdout lines to waiters, the relay and the
// recorded diagnostic.
#include <gtest/gtest.h>

#include "runtime_link/child_readers.hpp"

namespace orvex::client::runtime_link {
namespace {

using protocol::Json;
using namespace std::chrono_literals;

class Routing : public ::testing::Test {
 protected:
  AnswerChannel::Receiver wait_for(const std::string& id, bool risk = false) {
    auto [sender, receiver] = AnswerChannel::make();
    (risk ? child.pending_risks : child.pending_requests).emplace(id, std::move(sender));
    return std::move(receiver);
  }
  std::optional<std::string> route(std::string_view line) { return route_stdout_line(line, child, prompts); }

  ChildRecord child;
  PromptBroadcast prompts;
};

std::optional<RuntimeAnswer> now_value(AnswerChannel::Receiver& receiver) {
  std::optional<RuntimeAnswer> got;
  receiver.wait_until(std::chrono::steady_clock::now(), got);
  return got;
}

TEST_F(Routing, ResponsesAndRiskResultsReachTheirWaitersOnce) {
  auto request = wait_for("r1");
  auto risk = wait_for("k1", true);
  route(R"({"kind":"response","request_id":"r1","success":true})");
  route(R"({"kind":"response","request_id":"r1","success":false})");
  route(R"({"kind":"risk_result","risk_id":"k1","risk_class":"ask"})");
  auto got = now_value(request);
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((**got)["success"], true);
  auto risk_got = now_value(risk);
  ASSERT_TRUE(risk_got && risk_got->has_value());
  EXPECT_EQ((**risk_got)["risk_class"], "ask");
  EXPECT_TRUE(child.pending_requests.empty());
  EXPECT_FALSE(child.last_stdout_error);
}

TEST_F(Routing, Diagnostics) {
  struct Case {
    std::string line;
    std::optional<std::string> error;
  };
  for (const auto& c : std::vector<Case>{
           {"   \r", std::nullopt},
           {"\t", std::nullopt},
           {"[1,2]", "unexpected kind on stdout: "},
           {R"({"v":"0.1"})", "unexpected kind on stdout: "},
           {R"({"kind":"hello"})", "unexpected kind on stdout: hello"},
           {R"({"kind":"response","request_id":"nobody"})", std::nullopt},
           {R"({"kind":"event","event":"process.output","data":{}})", std::nullopt},
           {std::string(1000, '[') + std::string(1000, ']'), "non-NDJSON stdout: "},
           {" not json ", "non-NDJSON stdout: "},
       }) {
    child.last_stdout_error.reset();
    route(c.line);
    if (!c.error) {
      EXPECT_FALSE(child.last_stdout_error) << c.line;
      continue;
    }
    ASSERT_TRUE(child.last_stdout_error) << c.line;
    EXPECT_EQ(child.last_stdout_error->rfind(*c.error, 0), 0U) << *child.last_stdout_error;
  }
  route(" not json ");
  EXPECT_NE(child.last_stdout_error->find("; line=not json"), std::string::npos) << *child.last_stdout_error;
}

TEST_F(Routing, EndOfStdoutFailsEveryWaiterAndMarksExited) {
  auto request = wait_for("r1");
  auto risk = wait_for("k1", true);
  child.ready = true;
  child.active_run_id = "run";
  child.open_prompt = OpenPrompt{"p", "c", "run"};
  mark_stdout_ended(child);
  EXPECT_TRUE(child.exited);
  EXPECT_FALSE(child.ready);
  EXPECT_FALSE(child.open_prompt);
  EXPECT_FALSE(child.active_run_id);
  for (auto* receiver : {&request, &risk}) {
    auto got = now_value(*receiver);
    ASSERT_TRUE(got && !got->has_value());
    EXPECT_EQ(runtime_child_error_text(got->error()), "closed");
  }
}

TEST_F(Routing, PermissionRequestEventsReachTheRelay) {
  auto receiver = prompts.subscribe();
  route(R"({"kind":"event","event":"permission.request","command_id":"c","data":{"prompt_id":"prm_1"}})");
  EXPECT_TRUE(child.open_prompt);
  EXPECT_TRUE(std::holds_alternative<PermissionPromptPayload>(receiver.receive(std::chrono::steady_clock::now())));
}

}  // namespace
}  // namespace orvex::client::runtime_link
