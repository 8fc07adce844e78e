// process.start and process.stop end to end through the binary with a real
// bash: output and exit events, the limit of running processes, stops that
// kill the whole tree, grace periods, a shell whose pipes a descendant holds,
// the shutdown at the end of input, and what a managed child inherits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "process_test_support.hpp"
#include "protocol_log.hpp"
#include "runtime_process.hpp"

namespace orvex::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using orvex::runtime::testing::process_running;
using orvex::runtime::testing::wait_until_gone;

// A runtime over its own workspace, with every line it wrote kept so that
// responses and events can be looked up in any order.
class Session {
 public:
  Session()
      : process_({"--headless", "--workspace", ws_.path(), "--permission", "allow", "--sandbox",
                  "software"}) {}

  RuntimeProcess& process() { return process_; }

  void send(const std::string& id, const std::string& type, const json& params,
            std::optional<std::uint64_t> timeout_ms = std::nullopt) {
    log_.send(id, type, params, timeout_ms);
  }
  std::optional<json> await(const std::function<bool(const json&)>& match,
                            std::chrono::milliseconds limit = 60s) {
    return log_.await(match, limit);
  }
  json response(const std::string& id) { return log_.response(id); }

  // Starts `command` as the command `id`; answers its process_id.
  std::string start(const std::string& id, const std::string& command) {
    send(id, "process.start", {{"command", command}});
    const json answer = response(id);
    EXPECT_EQ(answer["success"], true) << answer.dump();
    return answer["result"]["process_id"].is_string() ? answer["result"]["process_id"].get<std::string>()
                                                      : "";
  }

  json stop(const std::string& id, const std::string& process_id, const json& extra = json::object(),
            std::optional<std::uint64_t> timeout_ms = std::nullopt) {
    json params = extra;
    params["process_id"] = process_id;
    send(id, "process.stop", params, timeout_ms);
    return response(id);
  }

  // The process.exit event of the process started by `start_id`.
  std::optional<json> exit_of(const std::string& start_id, std::chrono::milliseconds limit = 60s) {
    return await([&](const json& l) {
      return l["kind"] == "event" && l["command_id"] == start_id && l["event"] == "process.exit";
    }, limit);
  }

  // Every event of `start_id` kept so far, by seq.
  std::vector<json> events_of(const std::string& start_id) const {
    std::vector<json> events = log_.events_of(start_id);
    std::sort(events.begin(), events.end(),
              [](const json& a, const json& b) { return a["seq"] < b["seq"]; });
    return events;
  }

  // The text of `start_id`'s chunks of `stream`, by seq.
  std::string output_of(const std::string& start_id, const std::string& stream = "stdout") const {
    std::string text;
    for (const json& event : events_of(start_id))
      if (event["event"] == "process.output" && event["data"]["stream"] == stream)
        text += event["data"]["chunk"].get<std::string>();
    return text;
  }

  // The first `count` stdout lines of `start_id` as pids, waiting for them.
  std::vector<int> pids_of(const std::string& start_id, std::size_t count) {
    const auto enough = [&] {
      const std::string text = output_of(start_id);
      return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count;
    };
    (void)await([&](const json&) { return enough(); });
    std::vector<int> pids;
    std::istringstream lines(output_of(start_id));
    for (std::string line; pids.size() < count && std::getline(lines, line);)
      pids.push_back(std::stoi(line));
    EXPECT_EQ(pids.size(), count);
    return pids;
  }

  // Reads whatever arrives during `period`.
  void read_for(std::chrono::milliseconds period) {
    (void)await([](const json&) { return false; }, period);
  }

  // Closes the input and keeps every line up to the runtime's exit.
  RunResult finish() {
    RunResult result = process_.finish(60s);
    log_.keep(result.stdout_lines);
    return result;
  }

 private:
  TempDir ws_;
  RuntimeProcess process_;
  ProtocolLog log_{process_};
};

json exit_data(const json& code, const std::string& reason, const json& signal = nullptr) {
  return {{"exit_code", code}, {"reason", reason}, {"signal", signal}};
}

json stop_record(const std::string& process_id, const json& code, bool stopped,
                 const json& signal = nullptr) {
  return {{"exit_code", code}, {"process_id", process_id}, {"signal", signal}, {"stopped", stopped}};
}

// What a killed process reports: the signal of the kill.
constexpr int kKilled = SIGKILL;

// A shell with a child, a grandchild and a great-grandchild, printing their
// pids (the grandchildren's first) and its own.
constexpr const char* kTree =
    "bash -c 'sleep 100 & echo $!; sleep 100 & echo $!; wait' & sleep 100 & echo $!; echo $$; wait";
constexpr std::size_t kTreePids = 4;

// ---------------------------------------------------------------------------
// Output and exit events.

TEST(ProcessStart, OutputEventsThenExitLast) {
  Session session;
  session.send("s", "process.start", {{"command", "echo out1; echo err1 >&2; echo out2"}});
  const json answer = session.response("s");
  ASSERT_EQ(answer["success"], true) << answer.dump();
  const json& result = answer["result"];
  EXPECT_THAT(result["process_id"].get<std::string>(),
              ::testing::MatchesRegex("proc_[0-9A-HJKMNP-TV-Z]{26}"));
  EXPECT_GT(result["pid"].get<std::int64_t>(), 0);
  EXPECT_GT(result["started_at"].get<std::uint64_t>(), 1'600'000'000'000U);

  const auto exit = session.exit_of("s");
  ASSERT_TRUE(exit);
  const std::vector<json> events = session.events_of("s");
  ASSERT_GE(events.size(), 3U);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["seq"], i + 1);
    EXPECT_EQ(events[i]["request_id"], "r-s");
    const bool last = i + 1 == events.size();
    EXPECT_EQ(events[i]["event"], last ? "process.exit" : "process.output");
  }
  EXPECT_EQ(session.output_of("s", "stdout"), "out1\nout2\n");
  EXPECT_EQ(session.output_of("s", "stderr"), "err1\n");
  EXPECT_EQ((*exit)["data"], exit_data(0, "exited"));
}

struct ExitCase {
  std::string name;
  std::string command;
  json exit_code;
  json signal;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitEvent : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitEvent, IsTheOnlyEventOfASilentProcess) {
  const ExitCase& c = GetParam();
  Session session;
  session.start("s", c.command);
  const auto exit = session.exit_of("s");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["seq"], 1);
  EXPECT_EQ((*exit)["data"].dump(), exit_data(c.exit_code, "exited", c.signal).dump());
  EXPECT_EQ(session.events_of("s").size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(ProcessStart, ExitEvent,
                         ::testing::Values(ExitCase{"exit_0", "exit 0", 0, nullptr},
                                           ExitCase{"exit_7", "exit 7", 7, nullptr},
                                           ExitCase{"own_sigterm", "kill -TERM $$", nullptr, 15}),
                         [](const auto& info) { return info.param.name; });

TEST(ProcessStart, OutputIsCutAtOneMebibyte) {
  Session session;
  session.start("s", "head -c 3145728 /dev/zero | tr '\\0' x; echo done >&2");
  const auto exit = session.exit_of("s");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["data"], exit_data(0, "exited"));
  const std::vector<json> events = session.events_of("s");
  EXPECT_EQ(events.back()["event"], "process.exit");
  const std::string text = session.output_of("s", "stdout");
  EXPECT_EQ(text.size(), 1'048'576U);
  EXPECT_EQ(text.find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(session.output_of("s", "stderr"), "");  // written after the limit
}

TEST(ProcessStart, ExitEventKeepsTheStartsRequestId) {
  Session session;
  const std::string id = session.start("s", "sleep 60");
  const json answer = session.stop("t", id, {{"force", true}});
  ASSERT_EQ(answer["success"], true) << answer.dump();
  const auto exit = session.exit_of("s");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["command_id"], "s");
  EXPECT_EQ((*exit)["request_id"], "r-s");
  EXPECT_EQ((*exit)["data"], exit_data(nullptr, "stopped", kKilled));
}

TEST(ProcessStart, NoDescriptorOfTheRuntimeReachesTheChild) {
  Session session;
  session.start("s", "ls /proc/$$/fd; readlink /proc/$$/fd/0");
  ASSERT_TRUE(session.exit_of("s"));
  EXPECT_EQ(session.output_of("s"), "0\n1\n2\n/dev/null\n");
}

// ---------------------------------------------------------------------------
// The limit of running processes.

TEST(ProcessStart, SixthRunningProcessIsRefusedUntilOneEnds) {
  Session session;
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(session.start("s" + std::to_string(i), "sleep 60"));
  session.send("s5", "process.start", {{"command", "echo never > started"}});
  EXPECT_EQ(session.response("s5")["error"],
            json({{"code", "LIMIT_EXCEEDED"},
                  {"message", "eşzamanlı arka plan süreç limiti aşıldı (en fazla 5)"},
                  {"retryable", false},
                  {"details", {{"limit", "concurrent_processes"}, {"max", 5}}}}));
  EXPECT_TRUE(session.events_of("s5").empty());

  ASSERT_EQ(session.stop("t", ids[2], {{"force", true}})["success"], true);
  session.start("s6", "sleep 60");
}

// ---------------------------------------------------------------------------
// process.stop.

struct KillCase {
  std::string name;
  json stop_params;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class StopKills : public ::testing::TestWithParam<KillCase> {};

TEST_P(StopKills, TheWholeTree) {
  Session session;
  const std::string id = session.start("s", kTree);
  const std::vector<int> pids = session.pids_of("s", kTreePids);
  for (int pid : pids) ASSERT_TRUE(process_running(pid)) << pid;

  const json answer = session.stop("t", id, GetParam().stop_params);
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["result"], stop_record(id, nullptr, true, kKilled));
  EXPECT_TRUE(wait_until_gone(pids, 5s));
  const auto exit = session.exit_of("s");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["data"], exit_data(nullptr, "stopped", kKilled));

  // A later stop gets the same record.
  const json again = session.stop("u", id);
  EXPECT_EQ(again["result"], answer["result"]);
}

INSTANTIATE_TEST_SUITE_P(
    ProcessStop, StopKills,
    ::testing::Values(KillCase{"force", {{"force", true}, {"grace_ms", 60000}}},
                      KillCase{"grace_0", {{"grace_ms", 0}}},
                      KillCase{"grace_runs_out", {{"grace_ms", 300}}}),
    [](const auto& info) { return info.param.name; });

TEST(ProcessStop, ProcessThatEndsWithinItsGraceKeepsItsExitCode) {
  Session session;
  const std::string id = session.start("s", "sleep 1; exit 4");
  const json answer = session.stop("t", id, {{"grace_ms", 20000}});
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["result"], stop_record(id, 4, true));
  const auto exit = session.exit_of("s");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["data"], exit_data(4, "stopped"));
}

TEST(ProcessStop, EndedProcessAnswersItsEnd) {
  Session session;
  const std::string id = session.start("s", "exit 3");
  ASSERT_TRUE(session.exit_of("s"));
  // A grace far beyond the command's time-out: it would time out if it waited.
  const json answer = session.stop("t", id, {{"grace_ms", 60000}}, 1000);
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["result"], stop_record(id, 3, false));
  EXPECT_EQ(session.stop("u", id, {{"force", true}})["result"], answer["result"]);
}

TEST(ProcessStop, UnknownIdIsNotFound) {
  Session session;
  EXPECT_EQ(session.stop("t", "proc_01ARZ3NDEKTSV4RRFFQ69G5FAV")["error"],
            json({{"code", "PROCESS_NOT_FOUND"},
                  {"message", "bilinmeyen process_id: proc_01ARZ3NDEKTSV4RRFFQ69G5FAV"},
                  {"retryable", false},
                  {"details", {{"process_id", "proc_01ARZ3NDEKTSV4RRFFQ69G5FAV"}}}}));
}

// A stop that outlives its command's time-out leaves the grace running; a
// force stop then cuts it short.
TEST(ProcessStop, ForceOverridesAGraceThatTimedOut) {
  Session session;
  const std::string id = session.start("s", kTree);
  const std::vector<int> pids = session.pids_of("s", kTreePids);
  EXPECT_EQ(session.stop("t", id, {{"grace_ms", 20000}}, 500)["error"],
            json({{"code", "TIMEOUT"},
                  {"message", "süreç durdurma zaman aşımına uğradı"},
                  {"retryable", true},
                  {"details", {{"timeout_ms", 500}}}}));
  for (int pid : pids) EXPECT_TRUE(process_running(pid)) << pid;
  EXPECT_FALSE(session.exit_of("s", 0ms));

  const json answer = session.stop("u", id, {{"force", true}}, 5000);
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["result"], stop_record(id, nullptr, true, kKilled));
  EXPECT_TRUE(wait_until_gone(pids, 5s));
  const auto exit = session.exit_of("s");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["data"], exit_data(nullptr, "stopped", kKilled));
}

// The shell has ended, but a background sleep holds its pipes: the process
// still runs until a stop ends the sleep; the shell's own code is kept.
TEST(ProcessStop, ShellWhosePipesAreHeldRunsUntilStopped) {
  Session session;
  const std::string id = session.start("s", "sleep 30 & echo $!; exit 0");
  const std::vector<int> sleeper = session.pids_of("s", 1);
  session.read_for(500ms);
  EXPECT_FALSE(session.exit_of("s", 0ms));
  ASSERT_TRUE(process_running(sleeper.at(0)));

  const json answer = session.stop("t", id, {{"force", true}}, 5000);
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["result"], stop_record(id, 0, true));
  const auto exit = session.exit_of("s");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["data"], exit_data(0, "stopped"));
  EXPECT_TRUE(wait_until_gone(sleeper, 5s));
}

// A descendant that left the process group survives the kill and holds the
// pipes; the watcher gives up on them and records the stop all the same.
TEST(ProcessStop, EscapedDescendantDoesNotHoldTheStop) {
  Session session;
  // The pid is printed once the new session exists.
  const std::string id = session.start("s", "setsid bash -c 'echo $$; exec sleep 30' & wait");
  const int escaped = session.pids_of("s", 1).at(0);
  const json answer = session.stop("t", id, {{"force", true}}, 30000);
  EXPECT_TRUE(process_running(escaped));  // the kill could not reach it
  ::kill(escaped, SIGKILL);
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["result"], stop_record(id, nullptr, true, kKilled));
  const auto exit = session.exit_of("s");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["data"], exit_data(nullptr, "stopped", kKilled));
}

// ---------------------------------------------------------------------------
// The end of input stops every managed process.

// Closes the input; every process of `start_ids` ends with "client_shutdown",
// the runtime exits within the shutdown's 5 s, and none of `pids` survives.
void expect_shutdown(Session& session, const std::vector<std::string>& start_ids,
                     const std::vector<int>& pids) {
  const auto began = std::chrono::steady_clock::now();
  const RunResult result = session.finish();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_EQ(result.status, 0) << result.stderr_text;
  for (const std::string& id : start_ids) {
    const auto exit = session.exit_of(id, 0ms);
    ASSERT_TRUE(exit) << id;
    EXPECT_EQ((*exit)["data"], exit_data(nullptr, "client_shutdown", kKilled)) << id;
  }
  EXPECT_TRUE(wait_until_gone(pids, 5s));
}

TEST(ProcessShutdown, EndOfInputKillsEveryProcess) {
  Session session;
  session.start("a", kTree);
  session.start("b", "sleep 60 & echo $!; wait");
  std::vector<int> pids = session.pids_of("a", kTreePids);
  pids.push_back(session.pids_of("b", 1).at(0));
  expect_shutdown(session, {"a", "b"}, pids);
}

TEST(ProcessShutdown, EndOfInputCutsAPendingGraceShort) {
  Session session;
  const std::string id = session.start("a", kTree);
  const std::vector<int> pids = session.pids_of("a", kTreePids);
  EXPECT_EQ(session.stop("t", id, {{"grace_ms", 20000}}, 300)["error"]["code"], "TIMEOUT");
  expect_shutdown(session, {"a"}, pids);
}

}  // namespace
}  // namespace orvex::test
