/*
 * Tests `ScriptedAgent`, which drives each started run through a scenario over a `FakeClient` and
 * writes the run's record changes into a `FakeRunBook`. Each test starts runs, waits until
 * `active_runs()` reaches zero, then checks the frames the client was sent and the final record.
 * Switches on the fake client steer its answers: deny a command type, hold one unanswered, go
 * offline, or reject a batch. The options shorten the agent's waits. Many tests keep the agent in
 * an inner block, so its destructor has run before anything is checked.
 */
#include "scripted_agent.hpp"

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_client.hpp"

namespace orvex::service {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeClient;
using testing::FakeRunBook;

// Five-second answer and client waits stop a stuck run from stalling a test for long, and the 2 ms
// retry makes polling for a returning client quick.
AgentOptions quick_options() {
  AgentOptions options;
  options.answer_wait = 5s;
  options.client_wait = 5s;
  options.client_retry = 2ms;
  return options;
}

// Fills `RunStart` with a fixed client and workspace. Tests either pass a start action such as
// "agent_task" or "ask_task", or leave it empty and name the scenario in the message, as with
// "batch", "deny" or "scenario:probe".
RunStart run_of(const std::string& id, const std::string& message, std::optional<std::string> action = {}) {
  return RunStart{id, "client-1", "ws-1", message, std::move(action)};
}

void wait_idle(ScriptedAgent& agent) {
  // Polls at most 5000 times with a 1 ms sleep, about five seconds, then asserts so that a run
  // that never ends fails the test instead of hanging it.
  for (int i = 0; i < 5000 && agent.active_runs() > 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(agent.active_runs(), 0u);
}

// Lists the request types of every "command" frame in the order they were sent.
std::vector<std::string> command_types(FakeClient& client) {
  std::vector<std::string> types;
  for (const Json& frame : client.sent_of_type("command")) types.push_back(frame["request"]["type"]);
  return types;
}

// Lists each activity step's `durum` value in record order.
std::vector<std::string> step_states(const Json& record) {
  std::vector<std::string> states;
  for (const Json& step : record["activity_steps"]) states.push_back(step["durum"]);
  return states;
}

int thread_count() {
  int count = 0;
  // On Linux, /proc/self/task has one entry per thread of this process, so the count shows threads
  // started or joined by the agent.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count += entry.exists() ? 1 : 0;
  return count;
}

// The client and book are fixture members, so they outlive every agent, which the tests create as
// locals.
class AgentTest : public ::testing::Test {
 protected:
  FakeClient client;
  FakeRunBook book;
};

// The demo sends six commands in a fixed order. Ids are built from the run id: "r1" gives command
// "r1-list" with request "r1-request" appended as "r1-list-request".
TEST_F(AgentTest, DemoRunsEveryCommandAndCompletes) {
  {
    ScriptedAgent agent(client, book, quick_options());
    agent.start(run_of("r1", "please show me around", "agent_task"));
    wait_idle(agent);
  }
  EXPECT_THAT(command_types(client), ElementsAre("directory.list", "file.read", "code.search", "file.write",
                                                 "terminal.run", "git.status"));
  const Json first = client.sent().at(0);
  EXPECT_EQ(first["v"], 1);
  EXPECT_EQ(first["run_id"], "r1");
  EXPECT_EQ(first["command_id"], "r1-list");
  EXPECT_EQ(first["request"],
            Json({{"v", "0.1"}, {"kind", "request"}, {"command_id", "r1-list"}, {"request_id", "r1-list-request"},
                  {"type", "directory.list"}, {"params", {{"recursive", false}}}}));

  const Json record = book.record("r1");
  EXPECT_EQ(record["status"], "completed");
  EXPECT_EQ(record["stop_reason"], "final_text");
  EXPECT_EQ(record["file_path"], "orvex-demo.txt");
  EXPECT_EQ(record["verification_state"], "success");
  EXPECT_EQ(record["orchestration_started"], true);
  EXPECT_FALSE(record["result_summary"].get<std::string>().empty());
  // `sira` counts from 1, so entry [3] is the fourth command, file.write.
  EXPECT_EQ(record["activity_steps"][3], Json({{"sira", 4}, {"ad", "file.write"}, {"durum", "oldu"}}));
  EXPECT_THAT(step_states(record), ElementsAreArray(std::vector<std::string>(6, "oldu")));
  // The first record update sets `running` and `orchestration_started` together in one change.
  EXPECT_EQ(book.updates("r1").front(), Json({{"status", "running"}, {"orchestration_started", true}}));
}

TEST_F(AgentTest, AskReadsOnly) {
  {
    ScriptedAgent agent(client, book, quick_options());
    agent.start(run_of("r1", "what does this project do?", "ask_task"));
    wait_idle(agent);
  }
  // The ask scenario only lists and reads, so verification is "not_applicable" instead of
  // "success".
  EXPECT_THAT(command_types(client), ElementsAre("directory.list", "file.read"));
  const Json record = book.record("r1");
  EXPECT_EQ(record["status"], "completed");
  EXPECT_EQ(record["stop_reason"], "final_text");
  EXPECT_EQ(record["verification_state"], "not_applicable");
}

TEST_F(AgentTest, BatchApprovalNamesTheWritesThatFollow) {
  {
    ScriptedAgent agent(client, book, quick_options());
    agent.start(run_of("r1", "batch"));
    wait_idle(agent);
  }
  const std::vector<Json> sent = client.sent();
  // Four frames: one batch approval request followed by the three writes it covers.
  ASSERT_EQ(sent.size(), 4u);
  ASSERT_EQ(sent[0]["type"], "batch_approval_request");
  EXPECT_EQ(sent[0]["batch_id"], "r1-approval");
  // Each member carries the command id and target path of the write sent after it, in the same
  // order. The scenario-side `command_ref` is replaced before sending.
  const Json& members = sent[0]["members"];
  ASSERT_EQ(members.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& write = sent[i + 1];
    EXPECT_EQ(write["request"]["type"], "file.write");
    EXPECT_EQ(members[i]["command_id"], write["command_id"]);
    EXPECT_EQ(members[i]["command_type"], "file.write");
    EXPECT_EQ(members[i]["target_paths"], Json::array({write["request"]["params"]["path"]}));
    EXPECT_FALSE(members[i].contains("command_ref"));
  }
  EXPECT_EQ(book.record("r1")["status"], "completed");
  EXPECT_EQ(book.record("r1")["stop_reason"], "final_text");
}

TEST_F(AgentTest, RejectedBatchWritesNothing) {
  // Rejecting the batch stops the run before any command frame goes out.
  client.set_batch_decision("reject");
  {
    ScriptedAgent agent(client, book, quick_options());
    agent.start(run_of("r1", "batch"));
    wait_idle(agent);
  }
  EXPECT_TRUE(client.sent_of_type("command").empty());
  EXPECT_EQ(book.record("r1")["stop_reason"], "user_denied");
}

TEST_F(AgentTest, DeniedWriteEndsWithUserDenied) {
  client.deny_command_type("file.write");
  // The run id equals the message, so the "deny" and "demo" runs keep separate records in the
  // shared book.
  for (const char* message : {"deny", "demo"}) {
    SCOPED_TRACE(message);
    {
      ScriptedAgent agent(client, book, quick_options());
      agent.start(run_of(message, message));
      wait_idle(agent);
    }
    const Json record = book.record(message);
    EXPECT_EQ(record["status"], "completed");
    EXPECT_EQ(record["stop_reason"], "user_denied");
    // The denied write leaves `file_path` unset and ends the activity list on a file.write step
    // marked "olmadı".
    EXPECT_FALSE(record.contains("file_path"));
    EXPECT_EQ(record["activity_steps"].back()["ad"], "file.write");
    EXPECT_EQ(record["activity_steps"].back()["durum"], "olmadı");
  }
  // The demo stops at the write: no terminal command, no git status.
  EXPECT_EQ(command_types(client).back(), "file.write");
}

// Denied answers on steps with no `on_failure` do not stop the run. It still ends with final_text,
// and only verification turns to "failure", with the last two steps marked "olmadı".
TEST_F(AgentTest, FailedAnswersWithoutOnFailureGoOn) {
  client.deny_command_type("terminal.run");
  client.deny_command_type("git.status");
  {
    ScriptedAgent agent(client, book, quick_options());
    agent.start(run_of("r1", "demo"));
    wait_idle(agent);
  }
  const Json record = book.record("r1");
  EXPECT_EQ(record["status"], "completed");
  EXPECT_EQ(record["stop_reason"], "final_text");
  EXPECT_EQ(record["verification_state"], "failure");
  EXPECT_THAT(step_states(record), ElementsAre("oldu", "oldu", "oldu", "oldu", "olmadı", "olmadı"));
}

TEST_F(AgentTest, CancelMidCommandSendsCancelAndEndsCancelled) {
  // Holding file.read keeps the run parked on its second command, so the cancel lands mid-command.
  client.hold_command_type("file.read");
  ScriptedAgent agent(client, book, quick_options());
  agent.start(run_of("r1", "demo"));
  ASSERT_TRUE(client.wait_sent([](const Json& f) { return f.value("command_id", "") == "r1-read"; }, 5s));

  const auto before = std::chrono::steady_clock::now();
  // cancel() returns within a second, and the run is no longer counted as active on return.
  agent.cancel("r1");
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(agent.active_runs(), 0u);

  const std::vector<Json> cancels = client.sent_of_type("cancel");
  // One cancel frame goes out, naming only the held command, and no later command is sent.
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0]["command_id"], "r1-read");
  EXPECT_EQ(cancels[0]["v"], 1);
  EXPECT_THAT(command_types(client), ElementsAre("directory.list", "file.read"));

  const Json record = book.record("r1");
  EXPECT_EQ(record["status"], "cancelled");
  EXPECT_EQ(record["stop_reason"], "user_cancelled");
  EXPECT_EQ(record["cancel_requested"], true);
  // The held read is marked "iptal edildi", and a separate "cancel" activity step closes the list.
  EXPECT_THAT(step_states(record), ElementsAre("oldu", "iptal edildi", "oldu"));
  EXPECT_EQ(record["activity_steps"].back()["ad"], "cancel");

  // A second cancel, or one of an unknown run, changes nothing.
  const std::size_t updates = book.updates("r1").size();
  agent.cancel("r1");
  agent.cancel("nope");
  EXPECT_EQ(book.updates("r1").size(), updates);
}

TEST_F(AgentTest, CancelDoesNotHangWhenRecordWritesAreBlocked) {
  client.hold_command_type("file.read");
  AgentOptions options = quick_options();
  // With record writes blocked, cancel must still return within about `cancel_wait` (30 ms). The
  // run stays counted as active until the book is unblocked, and then it finishes as cancelled.
  options.cancel_wait = 30ms;
  ScriptedAgent agent(client, book, options);
  agent.start(run_of("r1", "demo"));
  ASSERT_TRUE(client.wait_sent([](const Json& f) { return f.value("command_id", "") == "r1-read"; }, 5s));
  book.block_updates(true);
  const auto before = std::chrono::steady_clock::now();
  agent.cancel("r1");
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(agent.active_runs(), 1u);
  book.block_updates(false);
  wait_idle(agent);
  EXPECT_EQ(book.record("r1")["status"], "cancelled");
}

TEST_F(AgentTest, FinishedRunIsNotCancelled) {
  ScriptedAgent agent(client, book, quick_options());
  agent.start(run_of("r1", "ask"));
  wait_idle(agent);
  // Cancelling after the run has finished sends no cancel frame and leaves "completed" in place.
  agent.cancel("r1");
  EXPECT_EQ(book.record("r1")["status"], "completed");
  EXPECT_TRUE(client.sent_of_type("cancel").empty());
}

TEST_F(AgentTest, AwaitsTheClientUntilItConnects) {
  // While the client is offline the run shows "awaiting_client" and sends nothing. Once the client
  // connects it proceeds, with an "await_client" step marked "oldu" as activity step 1.
  client.set_connected(false);
  ScriptedAgent agent(client, book, quick_options());
  agent.start(run_of("r1", "ask"));
  EXPECT_EQ(book.wait_status("r1", {"awaiting_client"})["status"], "awaiting_client");
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(client.sent().empty());
  client.set_connected(true);
  wait_idle(agent);
  const Json record = book.record("r1");
  EXPECT_EQ(record["status"], "completed");
  EXPECT_EQ(record["activity_steps"][0], Json({{"sira", 1}, {"ad", "await_client"}, {"durum", "oldu"}}));
}

TEST_F(AgentTest, ClientAwayTooLongFailsTheRun) {
  client.set_connected(false);
  AgentOptions options = quick_options();
  // A `client_wait` of 30 ms while the client stays offline fails the run as client_unavailable,
  // with one "olmadı" step.
  options.client_wait = 30ms;
  ScriptedAgent agent(client, book, options);
  agent.start(run_of("r1", "ask"));
  wait_idle(agent);
  const Json record = book.record("r1");
  EXPECT_EQ(record["status"], "failed");
  EXPECT_EQ(record["stop_reason"], "client_unavailable");
  EXPECT_THAT(step_states(record), ElementsAre("olmadı"));
}

TEST_F(AgentTest, UnansweredCommandTimesOut) {
  client.hold_command_type("file.read");
  AgentOptions options = quick_options();
  // A held file.read and a 30 ms `answer_wait` fail the run as client_timeout after the directory
  // list has succeeded.
  options.answer_wait = 30ms;
  ScriptedAgent agent(client, book, options);
  agent.start(run_of("r1", "ask"));
  wait_idle(agent);
  const Json record = book.record("r1");
  EXPECT_EQ(record["status"], "failed");
  EXPECT_EQ(record["stop_reason"], "client_timeout");
  EXPECT_THAT(step_states(record), ElementsAre("oldu", "olmadı"));
}

TEST_F(AgentTest, UnknownExplicitScenarioFails) {
  ScriptedAgent agent(client, book, quick_options());
  // An explicit scenario name containing path separators is refused as unknown_scenario before any
  // frame is sent.
  agent.start(run_of("r1", "scenario:../../etc/passwd"));
  wait_idle(agent);
  EXPECT_EQ(book.record("r1")["status"], "failed");
  EXPECT_EQ(book.record("r1")["stop_reason"], "unknown_scenario");
  EXPECT_TRUE(client.sent().empty());
}

TEST_F(AgentTest, FileScenarioDrivesRiskQueriesAndResultQueries) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvex-agent-test-scenarios";
  std::filesystem::create_directories(folder);
  // Awaits and set steps send no frames, so only the risk query, the command and the result query
  // appear. The risk id is the run id joined to the ref ("r1-risk"), and the explicit `command_id`
  // and `timeout_ms` pass through unchanged.
  std::ofstream(folder / "probe.json") << R"({"steps": [
    {"step": "risk_query", "ref": "risk", "command_type": "terminal.run", "command_text": "rm -rf /"},
    {"step": "await", "ref": "risk"},
    {"step": "command", "ref": "st", "command_id": "fixed-id", "type": "git.status", "timeout_ms": 5000},
    {"step": "await", "ref": "st"},
    {"step": "result_query", "ref": "st"},
    {"step": "await", "ref": "st"},
    {"step": "set", "status": "completed", "activity": {"ad": "inceleme", "durum": "oldu"}}]})";
  AgentOptions options = quick_options();
  options.scenarios_folder = folder;
  {
    ScriptedAgent agent(client, book, options);
    agent.start(run_of("r1", "scenario:probe"));
    wait_idle(agent);
  }
  // The folder is removed before the assertions, so a failing ASSERT cannot leave it behind.
  std::filesystem::remove_all(folder);
  const std::vector<Json> sent = client.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], Json({{"type", "risk_query"}, {"v", 1}, {"run_id", "r1"}, {"risk_id", "r1-risk"},
                           {"command_type", "terminal.run"}, {"command_text", "rm -rf /"}}));
  EXPECT_EQ(sent[1]["command_id"], "fixed-id");
  EXPECT_EQ(sent[1]["request"]["timeout_ms"], 5000);
  EXPECT_EQ(sent[2], Json({{"type", "result_query"}, {"v", 1}, {"run_id", "r1"}, {"command_id", "fixed-id"}}));
  const Json record = book.record("r1");
  EXPECT_EQ(record["status"], "completed");
  EXPECT_THAT(step_states(record), ElementsAre("oldu", "oldu"));
}

TEST_F(AgentTest, RunsBeyondTheLimitFailAtOnce) {
  client.hold_command_type("directory.list");
  AgentOptions options = quick_options();
  // With room for two runs, a repeated start of "a" is ignored, and "c" fails at once as
  // agent_busy. Cancelling "a" frees a slot that "d" then takes, so the count stays at 2.
  options.max_active_runs = 2;
  ScriptedAgent agent(client, book, options);
  agent.start(run_of("a", "ask"));
  agent.start(run_of("a", "ask"));  // already driven: ignored
  agent.start(run_of("b", "ask"));
  agent.start(run_of("c", "ask"));
  EXPECT_EQ(book.record("c")["stop_reason"], "agent_busy");
  EXPECT_EQ(agent.active_runs(), 2u);
  agent.cancel("a");
  agent.start(run_of("d", "ask"));
  EXPECT_EQ(agent.active_runs(), 2u);
  EXPECT_EQ(book.record("a")["status"], "cancelled");
}

TEST_F(AgentTest, DestructionStopsActiveRunsAndJoinsThreads) {
  client.hold_command_type("directory.list");
  std::thread([] {}).join();  // a thread sanitizer starts its own helper thread with the first thread
  const int threads_before = thread_count();
  const auto before = std::chrono::steady_clock::now();
  {
    AgentOptions options = quick_options();
    // A one-hour answer wait keeps all eight runs parked on their held first command, so only
    // destruction can end them.
    options.answer_wait = std::chrono::hours(1);
    ScriptedAgent agent(client, book, options);
    for (int i = 0; i < 8; ++i) agent.start(run_of("r" + std::to_string(i), "demo"));
    // Eight sent frames means every run has sent its first command, and the count shows one thread
    // per run.
    ASSERT_TRUE(client.wait_sent_count(8, 5s));
    EXPECT_EQ(thread_count(), threads_before + 8);
  }
  // Destruction must finish within two seconds and join every run thread. It must close all
  // inboxes, send no cancel frames, and mark every record failed with service_stopped.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_EQ(thread_count(), threads_before);
  EXPECT_EQ(client.inboxes_open(), 0);
  EXPECT_TRUE(client.sent_of_type("cancel").empty());
  for (int i = 0; i < 8; ++i) {
    const Json record = book.record("r" + std::to_string(i));
    EXPECT_EQ(record["status"], "failed");
    EXPECT_EQ(record["stop_reason"], "service_stopped");
  }
}

TEST_F(AgentTest, ConcurrentStartsAndCancels) {
  // Eight threads each start ten runs and cancel them at once, racing cancels against starts. The
  // held file.read ensures no run can complete before its cancel arrives.
  client.hold_command_type("file.read");
  constexpr int kThreads = 8;
  constexpr int kRunsEach = 10;
  {
    ScriptedAgent agent(client, book, quick_options());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&agent, t] {
        for (int i = 0; i < kRunsEach; ++i) {
          const std::string id = "r" + std::to_string(t) + "-" + std::to_string(i);
          agent.start(run_of(id, "ask"));
          // Cancel this run twice from here and the neighbour's last run.
          agent.cancel(id);
          agent.cancel(id);
          // With (t + 1) % kThreads, thread 7 cancels "r0-i"; that run may not have started yet,
          // or may already be cancelled.
          agent.cancel("r" + std::to_string((t + 1) % kThreads) + "-" + std::to_string(i));
          agent.active_runs();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    wait_idle(agent);
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kRunsEach; ++i) {
      const Json record = book.record("r" + std::to_string(t) + "-" + std::to_string(i));
      EXPECT_EQ(record["status"], "cancelled") << record.dump();
    }
  }
  // Every cancel frame names a command its run sent, once.
  std::set<std::string> commands;
  // Keys join the run id and command id, so equal command ids from different runs stay distinct.
  for (const Json& command : client.sent_of_type("command")) {
    commands.insert(command["run_id"].get<std::string>() + " " + command["command_id"].get<std::string>());
  }
  std::set<std::string> cancelled;
  for (const Json& cancel : client.sent_of_type("cancel")) {
    const std::string key = cancel["run_id"].get<std::string>() + " " + cancel["command_id"].get<std::string>();
    EXPECT_TRUE(commands.contains(key)) << key;
    EXPECT_TRUE(cancelled.insert(key).second) << key;
  }
}

TEST_F(AgentTest, BurstOfRunsAllComplete) {
  constexpr int kRuns = 40;
  {
    ScriptedAgent agent(client, book, quick_options());
    // Odd indices run the demo and even ones the batch.
    for (int i = 0; i < kRuns; ++i) agent.start(run_of("r" + std::to_string(i), i % 2 ? "demo" : "batch"));
    wait_idle(agent);
  }
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(book.record("r" + std::to_string(i))["status"], "completed") << i;
  }
  // 20 demo runs × 6 commands plus 20 batch runs × 3 writes gives 180 command frames.
  EXPECT_EQ(client.sent_of_type("command").size(), static_cast<std::size_t>(kRuns / 2 * 6 + kRuns / 2 * 3));
}

}  // namespace
}  // namespace orvex::service
