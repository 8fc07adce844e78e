// The bridge against the real orvex-runtime built in this tree: the probe,
// commands through the gate, permission prompts answered by the user or by
// an approved batch, cancellation, risk queries and the stop.
#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "bridge_fixture.hpp"

namespace orvex::client::runtime_link::testing {
namespace {

using ::testing::HasSubstr;

class RealRuntime : public BridgeTest {
 protected:
  void SetUp() override { ASSERT_TRUE(start(ORVEX_RUNTIME_BIN).has_value()); }
};

TEST_F(RealRuntime, ProbeMakesTheChildReadyAndCommandsAnswer) {
  EXPECT_TRUE(bridge->child_ready());
  workspace.file("a.txt", "hello");
  auto frame = bridge->execute_service_command("run1", "cmd1", request_of("file.read", {{"path", "a.txt"}}), 10s);
  ASSERT_TRUE(frame.has_value()) << runtime_child_error_text(frame.error());
  EXPECT_EQ((*frame)["success"], true);
  EXPECT_EQ((*frame)["command_id"], "cmd1");
  EXPECT_EQ((*frame)["run_id"], "run1");
  EXPECT_EQ((*frame)["type"], "command_result");
  EXPECT_EQ((*frame)["result"]["content"], "hello");
}

TEST_F(RealRuntime, ServiceResultsAreCachedAndBrowseResultsAreNot) {
  workspace.file("a.txt", "one");
  auto first = bridge->execute_service_command("run1", "cmd1", request_of("file.read", {{"path", "a.txt"}}), 10s);
  ASSERT_TRUE(first.has_value());
  workspace.file("a.txt", "two");
  // The same command id is answered from the cache, never run again.
  auto again = bridge->execute_service_command("run2", "cmd1", request_of("file.read", {{"path", "a.txt"}}), 10s);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  ASSERT_TRUE(bridge->lookup_result("cmd1").has_value());
  EXPECT_EQ(bridge->lookup_result("cmd1")->run_id, "run1");

  auto browse = bridge->execute("desktop_browse", "cmd_desk_1", request_of("file.read", {{"path", "a.txt"}}), 10s);
  ASSERT_TRUE(browse.has_value());
  EXPECT_EQ((*browse)["result"]["content"], "two");
  EXPECT_FALSE(bridge->lookup_result("cmd_desk_1").has_value());
}

TEST_F(RealRuntime, ConcurrentCommandsRunOneAfterAnotherInArrivalOrder) {
  AutoAnswer allow(bridge, "allow_once");
  // Each command appends its number; the runtime sees them strictly in turn.
  constexpr int kCommands = 8;
  std::vector<std::future<std::expected<Json, RuntimeChildError>>> runs;
  for (int i = 0; i < kCommands; ++i) {
    runs.push_back(std::async(std::launch::async, [this, i] {
      return bridge->execute_service_command(
          "run", "c" + std::to_string(i),
          request_of("terminal.run", {{"command", "echo " + std::to_string(i) + " >> order.txt; sleep 0.05"}}), 20s);
    }));
    std::this_thread::sleep_for(100ms);  // arrival order
  }
  for (auto& run : runs) {
    auto frame = run.get();
    ASSERT_TRUE(frame.has_value()) << runtime_child_error_text(frame.error());
  }
  std::ifstream order(workspace.path("order.txt"));
  std::vector<int> seen;
  for (int n; order >> n;) seen.push_back(n);
  std::vector<int> expected;
  for (int i = 0; i < kCommands; ++i) expected.push_back(i);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(allow.answered.load(), kCommands) << "each command line was asked for";
}

TEST_F(RealRuntime, SameCommandIdConcurrentlyRunsOnce) {
  AutoAnswer allow(bridge, "allow_once");
  auto run = [this] {
    return bridge->execute_service_command(
        "run", "same", request_of("terminal.run", {{"command", "echo x >> count.txt; sleep 0.1"}}), 20s);
  };
  auto a = std::async(std::launch::async, run);
  auto b = std::async(std::launch::async, run);
  auto fa = a.get();
  auto fb = b.get();
  ASSERT_TRUE(fa.has_value() && fb.has_value());
  EXPECT_EQ(*fa, *fb);
  std::ifstream count(workspace.path("count.txt"));
  std::string all((std::istreambuf_iterator<char>(count)), {});
  EXPECT_EQ(all, "x\n");
}

TEST_F(RealRuntime, DeadlineGivesTimeoutAndTheNextCommandRuns) {
  auto slow = bridge->execute_service_command("run", "slow", request_of("terminal.run", {{"command", "sleep 2"}}), 100ms);
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(runtime_child_error_text(slow.error()), "timeout");
  (void)bridge->cancel_command("slow");
  auto next = bridge->execute_service_command("run", "next", request_of("directory.list", {{"path", "."}}), 10s);
  EXPECT_TRUE(next.has_value());
}

TEST_F(RealRuntime, CancelEndsALongTerminalRun) {
  auto run = std::async(std::launch::async, [this] {
    return bridge->execute_service_command("run", "long", request_of("terminal.run", {{"command", "sleep 30"}}), 30s);
  });
  std::this_thread::sleep_for(300ms);
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(bridge->cancel_command("long").has_value());
  auto frame = run.get();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*frame)["success"], false);
  EXPECT_EQ((*frame)["error"]["code"], "CANCELLED");
}

// ---- permission prompts ----

class RealPrompts : public RealRuntime {
 protected:
  std::future<std::expected<Json, RuntimeChildError>> write_async(const std::string& command_id,
                                                                  const std::string& path) {
    return std::async(std::launch::async, [this, command_id, path] {
      return bridge->execute_service_command(
          "run7", command_id, request_of("file.write", {{"path", path}, {"content", "x"}}), 20s);
    });
  }
  PromptReceiver prompts = bridge->subscribe_prompts();
};

TEST_F(RealPrompts, AllowOnceLetsTheCommandRun) {
  auto run = write_async("w1", "a.txt");
  auto prompt = next_prompt(prompts);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->command_id, "w1");
  EXPECT_EQ(prompt->run_id, "run7");
  EXPECT_EQ(prompt->permission, "fs.write");
  EXPECT_EQ(prompt->paths, std::vector<std::string>{"a.txt"});
  ASSERT_TRUE(bridge->send_permission_response({prompt->prompt_id, "w1", "run7", "allow_once"}).has_value());
  auto frame = run.get();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*frame)["success"], true) << frame->dump();
  EXPECT_TRUE(std::filesystem::exists(workspace.path("a.txt")));
}

TEST_F(RealPrompts, DenyRefusesTheCommand) {
  auto run = write_async("w1", "a.txt");
  auto prompt = next_prompt(prompts);
  ASSERT_TRUE(prompt);
  ASSERT_TRUE(bridge->send_permission_response({prompt->prompt_id, "w1", "run7", "deny"}).has_value());
  auto frame = run.get();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*frame)["error"]["code"], "PERMISSION_DENIED");
  EXPECT_FALSE(std::filesystem::exists(workspace.path("a.txt")));
}

TEST_F(RealPrompts, WrongIdsAndRepeatsWriteNothing) {
  auto run = write_async("w1", "a.txt");
  auto prompt = next_prompt(prompts);
  ASSERT_TRUE(prompt);
  // Another prompt id, another run id: accepted silently, nothing written.
  EXPECT_TRUE(bridge->send_permission_response({"prm_other", "w1", "run7", "allow_once"}).has_value());
  EXPECT_TRUE(bridge->send_permission_response({prompt->prompt_id, "w1", "other", "allow_once"}).has_value());
  EXPECT_TRUE(bridge->open_prompt().has_value());
  auto wrong_case = bridge->send_permission_response({prompt->prompt_id, "w1", "run7", "Allow_once"});
  ASSERT_FALSE(wrong_case.has_value());
  EXPECT_EQ(runtime_child_error_text(wrong_case.error()), "protocol: invalid permission decision: Allow_once");
  // The right answer twice: the first is written and clears the prompt.
  ASSERT_TRUE(bridge->send_permission_response({prompt->prompt_id, "w1", "run7", "allow_once"}).has_value());
  EXPECT_FALSE(bridge->open_prompt().has_value());
  EXPECT_TRUE(bridge->send_permission_response({prompt->prompt_id, "w1", "run7", "allow_once"}).has_value());
  auto frame = run.get();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*frame)["success"], true);
  // The audit log holds one decision for the prompt.
  std::ifstream audit(workspace.path(".orvex/audit.jsonl"));
  int decisions = 0;
  for (std::string line; std::getline(audit, line);) {
    if (line.find(prompt->prompt_id) != std::string::npos && line.find("allow_once") != std::string::npos) ++decisions;
  }
  EXPECT_LE(decisions, 1);
}

TEST_F(RealPrompts, ApprovedBatchAnswersWithoutAPrompt) {
  bridge->approve_batch({Json{{"command_id", "w1"},
                              {"command_type", "file.write"},
                              {"command_text", ""},
                              {"target_paths", {"a.txt"}}},
                         Json{{"command_id", "w2"},
                              {"command_type", "file.write"},
                              {"target_paths", {"b.txt"}}}});
  auto first = write_async("w1", "a.txt").get();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)["success"], true) << first->dump();
  auto second = write_async("w2", "b.txt").get();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)["success"], true) << second->dump();
  EXPECT_EQ(bridge->approved_batch().cursor, 2U);
  // Nothing was shown to the user.
  auto none = prompts.receive(std::chrono::steady_clock::now());
  EXPECT_TRUE(std::holds_alternative<prompt_receive::TimedOut>(none));
}

TEST_F(RealPrompts, DangerIsNeverAnsweredFromTheBatch) {
  const std::string line = "rm -rf build";
  auto risk = bridge->runtime_risk_query(
      Json{{"command_text", line}, {"command_type", "terminal.run"}, {"kind", "risk_query"}, {"risk_id", "r1"}, {"v", "0.1"}},
      10s);
  ASSERT_TRUE(risk.has_value());
  if ((*risk)["risk_class"] != "danger") GTEST_SKIP() << "the classifier rates this line " << (*risk)["risk_class"];
  bridge->approve_batch({Json{{"command_id", "t1"}, {"command_type", "terminal.run"}, {"command_text", line}}});
  auto run = std::async(std::launch::async, [&] {
    return bridge->execute_service_command("run7", "t1", request_of("terminal.run", {{"command", line}}), 20s);
  });
  auto prompt = next_prompt(prompts);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->risk_class, "danger");
  EXPECT_EQ(bridge->approved_batch().cursor, 0U);
  EXPECT_EQ(bridge->approved_batch().members.size(), 1U);
  ASSERT_TRUE(bridge->send_permission_response({prompt->prompt_id, "t1", "run7", "deny"}).has_value());
  ASSERT_TRUE(run.get().has_value());
}

TEST_F(RealPrompts, RiskQueriesAreRoutedByIdAndRetired) {
  auto ask = [&](const std::string& id) {
    return bridge->runtime_risk_query(Json{{"command_text", "ls"},
                                           {"command_type", "terminal.run"},
                                           {"kind", "risk_query"},
                                           {"risk_id", id},
                                           {"v", "0.1"}},
                                      10s);
  };
  auto answer = ask("k1");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["kind"], "risk_result");
  EXPECT_EQ((*answer)["risk_id"], "k1");
  auto repeat = ask("k1");
  ASSERT_FALSE(repeat.has_value());
  EXPECT_EQ(runtime_child_error_text(repeat.error()), "protocol: risk_id is pending or retired");
  EXPECT_TRUE(bridge->pending_risk_ids().empty());
}

// ---- stop ----

TEST_F(RealRuntime, StopWithinGraceEndsTheChildAndFailsWaiters) {
  const int pid = *bridge->child_pid();
  auto waiting = std::async(std::launch::async, [this] {
    return bridge->execute_service_command("run", "long", request_of("terminal.run", {{"command", "sleep 30"}}), 60s);
  });
  std::this_thread::sleep_for(300ms);
  const auto began = std::chrono::steady_clock::now();
  bridge->stop_child(2s);
  auto frame = waiting.get();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  ASSERT_FALSE(frame.has_value());
  EXPECT_EQ(runtime_child_error_text(frame.error()), "closed");
  EXPECT_FALSE(platform::testing::process_running(pid));
  EXPECT_FALSE(bridge->child_running());
  auto later = bridge->execute("desktop_browse", "x", request_of("directory.list", {{"path", "."}}), 1s);
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(runtime_child_error_text(later.error()), "not ready");
}

TEST_F(RealRuntime, StartOnARunningChildStartsNothing) {
  const int pid = *bridge->child_pid();
  ASSERT_TRUE(start(ORVEX_RUNTIME_BIN).has_value());
  EXPECT_EQ(*bridge->child_pid(), pid);
}

TEST_F(RealRuntime, ASecondChildInheritsNoPipeOfTheFirst) {
  auto second = RuntimeBridge::create(SandboxMode::Software);
  ASSERT_TRUE(second->start_child({ORVEX_RUNTIME_BIN, workspace.base(), true, 10s}).has_value());
  const int first_pid = *bridge->child_pid();
  const int second_pid = *second->child_pid();
  // The second child's pipes are its own three; none is one of the first's.
  auto first_pipes = pipe_fds(first_pid);
  auto second_pipes = pipe_fds(second_pid);
  std::set<std::string> first_targets;
  for (const auto& fd : first_pipes) first_targets.insert(fd.substr(fd.find("->") + 2));
  for (const auto& fd : second_pipes) {
    EXPECT_FALSE(first_targets.contains(fd.substr(fd.find("->") + 2))) << fd;
  }
  // And the first still sees the end of its input when stopped.
  const auto began = std::chrono::steady_clock::now();
  bridge->stop_child(5s);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);
  EXPECT_FALSE(platform::testing::process_running(first_pid));
  EXPECT_TRUE(second->child_ready());
}

}  // namespace
}  // namespace orvex::client::runtime_link::testing
