// The bridge against a scripted fake runtime, for the failure shapes the
// real one never produces: silence, wrong ids, malformed lines, invalid
// UTF-8, floods, a child that ignores the end of its input, a child that
// dies mid-command.
#include <gmock/gmock.h>
#include <stdlib.h>

#include <future>
#include <thread>

#include "bridge_fixture.hpp"
#include "runtime_link/runtime_launch.hpp"

namespace orvex::client::runtime_link::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class FakeRuntime : public BridgeTest {
 protected:
  // The mode reaches the fake through the environment it inherits.
  std::expected<void, RuntimeChildError> start_mode(const std::string& mode, Millis probe = 5s) {
    ::setenv("ORVEX_FAKE_RUNTIME_MODE", mode.c_str(), 1);
    auto started = start(ORVEX_FAKE_RUNTIME, probe);
    ::unsetenv("ORVEX_FAKE_RUNTIME_MODE");
    return started;
  }
  // Also records every line the fake reads into `input`.
  std::expected<void, RuntimeChildError> start_recording(const std::string& mode, const std::string& input) {
    ::setenv("ORVEX_FAKE_RUNTIME_INPUT", input.c_str(), 1);
    auto started = start_mode(mode);
    ::unsetenv("ORVEX_FAKE_RUNTIME_INPUT");
    return started;
  }
  std::expected<Json, RuntimeChildError> run(const std::string& id, Millis timeout = 5s) {
    return bridge->execute_service_command("run", id, request_of("directory.list", {{"path", "."}}), timeout);
  }
  std::string error_of(const std::expected<void, RuntimeChildError>& result) {
    return result ? "" : runtime_child_error_text(result.error());
  }
};

TEST_F(FakeRuntime, CommandLineIsHeadlessWithBridgePermissionsAndTheSandbox) {
  const std::string args_file = workspace.path("args.txt");
  ::setenv("ORVEX_FAKE_RUNTIME_ARGS", args_file.c_str(), 1);
  const std::string spaced = workspace.path("my work space");
  auto os_bridge = RuntimeBridge::create(SandboxMode::Os);
  auto started = os_bridge->start_child({ORVEX_FAKE_RUNTIME, spaced, true, 5s});
  ::unsetenv("ORVEX_FAKE_RUNTIME_ARGS");
  ASSERT_TRUE(started.has_value()) << error_of(started);
  std::ifstream in(args_file);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  EXPECT_EQ(args, (std::vector<std::string>{"--headless", "--workspace", spaced, "--permission", "bridge", "--sandbox",
                                            "os", "--shutdown-on-eof"}));
  EXPECT_TRUE(std::filesystem::is_directory(spaced)) << "the missing workspace is made first";
  EXPECT_EQ(os_bridge->sandbox_mode(), "os (Landlock)");
  EXPECT_EQ(runtime_arguments("w", false, SandboxMode::Software)[4], "deny");
}

TEST_F(FakeRuntime, ProbeFailures) {
  struct Case {
    std::string mode;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"silent", "timeout"},
           {"wrong-id", "timeout"},  // the answer finds no waiter
           {"malformed", "protocol: non-NDJSON stdout: "},
       }) {
    auto link = RuntimeBridge::create(SandboxMode::Software);
    ::setenv("ORVEX_FAKE_RUNTIME_MODE", c.mode.c_str(), 1);
    auto started = link->start_child({ORVEX_FAKE_RUNTIME, workspace.base(), true, 300ms});
    ::unsetenv("ORVEX_FAKE_RUNTIME_MODE");
    ASSERT_FALSE(started.has_value()) << c.mode;
    EXPECT_THAT(error_of(started), StartsWith(c.error)) << c.mode;
    EXPECT_FALSE(link->child_ready());
    EXPECT_TRUE(link->child_running()) << "a failed probe leaves the child until the next stop";
  }
}

TEST_F(FakeRuntime, MalformedLineIsRecordedWithTheLine) {
  auto started = start_mode("malformed");
  ASSERT_FALSE(started.has_value());
  EXPECT_THAT(*bridge->last_stdout_error(), HasSubstr("; line=this is not json"));
}

TEST_F(FakeRuntime, ResponseWithoutSuccessIsAFailedFrame) {
  ASSERT_TRUE(start_mode("no-success").has_value());
  auto frame = run("c1");
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*frame)["success"], false);
  EXPECT_FALSE(frame->contains("error"));
  EXPECT_EQ(frame->dump(),
            R"({"command_id":"c1","result":{"echo":{"path":"."}},"run_id":"run","success":false,"type":"command_result","v":1})");
}

TEST_F(FakeRuntime, InvalidUtf8EndsTheChildAndFailsTheWaiterAtOnce) {
  ::setenv("ORVEX_FAKE_RUNTIME_MODE", "bad-utf8", 1);
  auto started = start(ORVEX_FAKE_RUNTIME, 5s);
  ::unsetenv("ORVEX_FAKE_RUNTIME_MODE");
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(error_of(started), "closed");
  EXPECT_FALSE(bridge->child_running());
  auto later = bridge->write_child_line("{}");
  EXPECT_EQ(error_of(later), "closed");
}

TEST_F(FakeRuntime, FloodOfEventsIsDrainedAndTheAnswerArrives) {
  ASSERT_TRUE(start_mode("flood", 20s).has_value());
  for (int i = 0; i < 3; ++i) {
    auto frame = run("c" + std::to_string(i), 20s);
    ASSERT_TRUE(frame.has_value()) << runtime_child_error_text(frame.error());
  }
  EXPECT_FALSE(bridge->last_stdout_error().has_value()) << *bridge->last_stdout_error();
}

TEST_F(FakeRuntime, StderrThatCannotBeLoggedIsStillDrained) {
  ASSERT_TRUE(start_mode("stderr-junk").has_value());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(run("c" + std::to_string(i)).has_value());
}

TEST_F(FakeRuntime, ChildDyingMidCommandFailsEveryWaiterAtOnce) {
  ASSERT_TRUE(start_mode("die-on-second,slow").has_value());
  std::vector<std::future<std::expected<Json, RuntimeChildError>>> runs;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    runs.push_back(std::async(std::launch::async, [this, i] { return run("c" + std::to_string(i), 60s); }));
  }
  std::vector<std::string> errors;
  for (auto& r : runs) {
    auto frame = r.get();
    if (!frame) errors.push_back(runtime_child_error_text(frame.error()));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  // The command the child died on gets "closed"; those behind it "not ready".
  ASSERT_EQ(errors.size(), 4U);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "closed"), 1);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "not ready"), 3);
}

TEST_F(FakeRuntime, ChildIgnoringEndOfInputIsKilledAfterTheGrace) {
  ASSERT_TRUE(start_mode("ignore-eof").has_value());
  const int pid = *bridge->child_pid();
  const auto began = std::chrono::steady_clock::now();
  bridge->stop_child(300ms);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);
  EXPECT_FALSE(platform::testing::process_running(pid));
}

TEST_F(FakeRuntime, ChildEndingAtEndOfInputIsNotKilled) {
  ASSERT_TRUE(start_mode("").has_value());
  const auto began = std::chrono::steady_clock::now();
  bridge->stop_child(5s);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
}

TEST_F(FakeRuntime, StopKeepsRisksBatchAndTheRecordedError) {
  ASSERT_TRUE(start_mode("").has_value());
  bridge->approve_batch({Json{{"command_id", "x"}}});
  ASSERT_TRUE(run("c1").has_value());
  ASSERT_TRUE(bridge->lookup_result("c1").has_value());
  bridge->stop_child(1s);
  EXPECT_EQ(bridge->approved_batch().members.size(), 1U);
  EXPECT_FALSE(bridge->lookup_result("c1").has_value()) << "the result cache is emptied";
}

std::size_t entries_in(const std::string& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

std::vector<std::string> fd_targets() {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    out.push_back(entry.path().filename().string() + "->" + std::filesystem::read_symlink(entry.path(), error).string());
  }
  return out;
}

TEST_F(FakeRuntime, RepeatedStartsAndStopsLeakNoDescriptorsOrThreads) {
  ASSERT_TRUE(start_mode("").has_value());
  bridge->stop_child(2s);
  std::this_thread::sleep_for(200ms);  // its readers see their ends
  const std::size_t fds = entries_in("/proc/self/fd");
  const std::size_t threads = entries_in("/proc/self/task");
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(start_mode("").has_value());
    ASSERT_TRUE(run("c" + std::to_string(i)).has_value());
    bridge->stop_child(2s);
  }
  for (int i = 0; i < 100 && entries_in("/proc/self/fd") > fds; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(entries_in("/proc/self/fd"), fds) << ::testing::PrintToString(fd_targets());
  // The last child's three readers may not be joined yet; no more.
  EXPECT_LE(entries_in("/proc/self/task"), threads + 3);
}

TEST_F(FakeRuntime, StopWithoutAChildDoesTheBookkeeping) {
  bridge->stop_child(10ms);
  EXPECT_FALSE(bridge->child_running());
  EXPECT_EQ(error_of(bridge->write_child_line("{}")), "closed");
}

TEST_F(FakeRuntime, RequestsThatAreNotRequestsAreRefusedBeforeWriting) {
  ASSERT_TRUE(start_mode("").has_value());
  auto not_request = bridge->runtime_request(Json{{"kind", "cancel"}}, 1s);
  EXPECT_EQ(runtime_child_error_text(not_request.error()), "protocol: expected kind=request");
  auto no_id = bridge->runtime_request(Json{{"kind", "request"}, {"request_id", 7}}, 1s);
  EXPECT_EQ(runtime_child_error_text(no_id.error()), "protocol: request_id required");
  auto array = bridge->runtime_request(Json::array(), 1s);
  EXPECT_EQ(runtime_child_error_text(array.error()), "protocol: expected kind=request");
}

TEST_F(FakeRuntime, RequestIdIsAddedOnlyWhenMissingAndCommandIdIsOverwritten) {
  ASSERT_TRUE(start_mode("").has_value());
  Json own = request_of("directory.list", {{"path", "."}});
  own["request_id"] = "mine";
  own["command_id"] = "theirs";
  auto frame = bridge->execute_service_command("run", "c9", own, 5s);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*frame)["command_id"], "c9");
}

TEST_F(FakeRuntime, BurstOfCommandsFromManyThreads) {
  ASSERT_TRUE(start_mode("").has_value());
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (run("t" + std::to_string(t) + "-" + std::to_string(i), 10s)) ++ok;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ok.load(), 400);
}

TEST_F(FakeRuntime, PromptsReachReceiversAndEndWithTheLink) {
  ASSERT_TRUE(start_mode("prompt").has_value());
  auto prompts = bridge->subscribe_prompts();
  auto runner = std::async(std::launch::async, [this] { return run("p1", 10s); });
  auto prompt = next_prompt(prompts);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->command_id, "p1");
  ASSERT_TRUE(bridge->send_permission_response({prompt->prompt_id, "p1", "run", "deny"}).has_value());
  auto frame = runner.get();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*frame)["result"]["decision"], "deny");
  EXPECT_FALSE(bridge->open_prompt().has_value());

  // The receiver does not keep the link alive, and ends when it goes.
  std::weak_ptr<RuntimeBridge> weak = bridge;
  bridge.reset();
  EXPECT_TRUE(weak.expired());
  auto after = prompts.receive(std::chrono::steady_clock::now() + 5s);
  EXPECT_TRUE(std::holds_alternative<prompt_receive::Closed>(after));
}

TEST_F(FakeRuntime, OneAnswerLinePerPromptWhateverThePageSends) {
  const std::string input = workspace.path("input.txt");
  ASSERT_TRUE(start_recording("prompt", input).has_value());
  auto prompts = bridge->subscribe_prompts();
  auto runner = std::async(std::launch::async, [this] { return run("p1", 10s); });
  auto prompt = next_prompt(prompts);
  ASSERT_TRUE(prompt);
  // A wrong prompt id, then the right answer twice, concurrently.
  EXPECT_TRUE(bridge->send_permission_response({"prm_wrong", "p1", "run", "allow_once"}).has_value());
  std::vector<std::thread> answers;
  for (int i = 0; i < 4; ++i) {
    answers.emplace_back([&] { (void)bridge->send_permission_response({prompt->prompt_id, "p1", "run", "allow_once"}); });
  }
  for (auto& t : answers) t.join();
  ASSERT_TRUE(runner.get().has_value());
  bridge->stop_child(2s);
  std::ifstream in(input);
  int answer_lines = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("permission_response") == std::string::npos) continue;
    ++answer_lines;
    EXPECT_EQ(line, R"({"command_id":"p1","decision":"allow_once","kind":"permission_response","prompt_id":")" +
                        prompt->prompt_id + R"(","run_id":"run","v":"0.1"})");
  }
  EXPECT_EQ(answer_lines, 1);
}

TEST_F(FakeRuntime, CancelLineHasItsFixedForm) {
  const std::string input = workspace.path("input.txt");
  ASSERT_TRUE(start_recording("", input).has_value());
  ASSERT_TRUE(bridge->cancel_command("c7").has_value());
  bridge->stop_child(2s);
  std::ifstream in(input);
  std::string probe, cancel;
  std::getline(in, probe);
  std::getline(in, cancel);
  EXPECT_THAT(probe, ::testing::MatchesRegex(
                         R"(\{"command_id":"cmd_ready_[0-9]{16}","kind":"request","params":\{"path":"\."\},"request_id":"req_ready_[0-9]{16}","type":"directory.list","v":"0.1"\})"));
  EXPECT_EQ(cancel, R"({"command_id":"c7","kind":"cancel","reason":"user_cancelled","v":"0.1"})");
}

}  // namespace
}  // namespace orvex::client::runtime_link::testing
