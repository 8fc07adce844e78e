// terminal.run end to end through the binary with a real bash: collected and
// streamed output with its limit, exit codes and signals, time-outs and
// cancels that kill the whole tree, the working folder, the environment and
// what else a child inherits from the runtime.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "process_test_support.hpp"
#include "runtime_process.hpp"

namespace orvex::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using orvex::runtime::testing::process_running;
using orvex::runtime::testing::wait_until_gone;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Headless runtime on the given workspace with every permission allowed; the sandbox mode defaults
// to software so bash runs unconfined.
std::vector<std::string> runtime_args(const TempDir& ws, const std::string& sandbox = "software") {
  return {"--headless", "--workspace", ws.path(), "--permission", "allow", "--sandbox", sandbox};
}

// One protocol line for `terminal.run`: the request id is "r-" plus the command id, and
// `timeout_ms` is set only when given.
std::string terminal_request(const std::string& id, const json& params,
                             std::optional<std::uint64_t> timeout_ms = std::nullopt) {
  json request = {{"v", "0.1"},        {"kind", "request"},         {"command_id", id},
                  {"request_id", "r-" + id}, {"type", "terminal.run"}, {"params", params}};
  if (timeout_ms) request["timeout_ms"] = *timeout_ms;
  return request.dump();
}

std::string cancel_line(const std::string& id) {
  return json({{"v", "0.1"}, {"kind", "cancel"}, {"command_id", id}}).dump();
}

struct Answer {
  json response;
  std::vector<json> events;  // of the command, in arrival order
};

// Reads until the response of `id`, keeping the command's events.
Answer await_answer(RuntimeProcess& process, const std::string& id,
                    std::chrono::milliseconds limit = 30s) {
  Answer answer;
  // An empty `read_line` result, from the time limit or the end of output, ends the loop and
  // records a failure with the runtime's stderr.
  while (auto line = process.read_line(limit)) {
    json value = json::parse(*line);
    // Lines of other commands are consumed and dropped, so they are lost to later reads.
    if (value["command_id"] != id) continue;
    if (value["kind"] == "event") answer.events.push_back(std::move(value));
    else if (value["kind"] == "response") {
      answer.response = std::move(value);
      return answer;
    }
  }
  ADD_FAILURE() << "no response for " << id << "; stderr: " << process.stderr_so_far();
  return answer;
}

// Reads the command's events until their chunks hold `count` lines.
std::vector<std::string> await_event_lines(RuntimeProcess& process, const std::string& id,
                                           std::size_t count) {
  std::string text;
  while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < count) {
    auto line = process.read_line(30s);
    if (!line) break;
    json value = json::parse(*line);
    if (value["command_id"] == id && value["kind"] == "event") text += value["data"]["chunk"];
  }
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Each call starts a fresh workspace and runtime for a single command `c`; the runtime ends when
// this returns.
Answer run_one(const json& params, std::optional<std::uint64_t> timeout_ms = std::nullopt) {
  TempDir ws;
  RuntimeProcess process(runtime_args(ws));
  process.send(terminal_request("c", params, timeout_ms));
  return await_answer(process, "c");
}

// ---------------------------------------------------------------------------
// Collected output.

struct CollectedCase {
  std::string name;
  json params;
  // Null when the child ended by a signal; `signal` is null when it exited.
  json exit_code;  // number or null
  json signal;
  std::string stdout_text;
  std::string stderr_text;
  bool truncated;
};

void PrintTo(const CollectedCase& c, std::ostream* os) { *os << c.name; }

class Collected : public ::testing::TestWithParam<CollectedCase> {};

TEST_P(Collected, Answer) {
  const CollectedCase& c = GetParam();
  const Answer answer = run_one(c.params);
  ASSERT_EQ(answer.response["success"], true) << answer.response.dump();
  const json& result = answer.response["result"];
  EXPECT_EQ(result["exit_code"], c.exit_code);
  EXPECT_EQ(result["signal"], c.signal);
  EXPECT_EQ(result["stdout"], c.stdout_text);
  EXPECT_EQ(result["stderr"], c.stderr_text);
  EXPECT_EQ(result["truncated"], c.truncated);
  EXPECT_TRUE(result["duration_ms"].is_number_unsigned());
  // Collected output must produce no events at all.
  EXPECT_TRUE(answer.events.empty());
}

// The replacement sequence each undecodable byte or cut character is turned into.
const std::string kReplacement = "\xef\xbf\xbd";

// In `invalid_utf8`, \xff, \xfe and the trailing lone \xc3 each become one kReplacement. In
// `limit_in_one_read`, 25 bytes against a limit of 10 keep the first 10 and set truncated. In
// `limit_exactly_reached`, exactly 10 bytes is not truncation. In `limit_shared_by_both_streams`,
// the sleep orders the writes: stdout takes 6 bytes, so stderr gets the remaining 4. In
// `limit_cuts_a_character`, a limit of 9 keeps the 8 a's plus one lead byte, shown as a single
// kReplacement. A sleep splits \xc3 and \xa9 into separate reads, and they must still decode as
// one character.
INSTANTIATE_TEST_SUITE_P(
    TerminalRun, Collected,
    ::testing::Values(
        CollectedCase{"echo", {{"command", "echo hello"}}, 0, nullptr, "hello\n", "", false},
        CollectedCase{"exit_code_3",
                      {{"command", "echo out; echo err >&2; exit 3"}},
                      3, nullptr, "out\n", "err\n", false},
        CollectedCase{"exit_code_255", {{"command", "exit 255"}}, 255, nullptr, "", "", false},
        CollectedCase{"killed_by_sigkill", {{"command", "echo before; kill -KILL $$"}},
                      nullptr, 9, "before\n", "", false},
        CollectedCase{"killed_by_sigterm", {{"command", "kill -TERM $$"}}, nullptr, 15, "", "",
                      false},
        CollectedCase{"invalid_utf8", {{"command", R"(printf '\xff\xfeok\xc3')"}}, 0, nullptr,
                      kReplacement + kReplacement + "ok" + kReplacement, "", false},
        CollectedCase{"limit_in_one_read",
                      {{"command", "printf 0123456789abcdefghijklmno"}, {"max_output_bytes", 10}},
                      0, nullptr, "0123456789", "", true},
        CollectedCase{"limit_exactly_reached",
                      {{"command", "printf 0123456789"}, {"max_output_bytes", 10}}, 0, nullptr,
                      "0123456789", "", false},
        CollectedCase{"limit_shared_by_both_streams",
                      {{"command", "printf abcdef; sleep 0.3; printf ghijkl >&2"},
                       {"max_output_bytes", 10}},
                      0, nullptr, "abcdef", "ghij", true},
        CollectedCase{"limit_cuts_a_character",
                      {{"command", R"(printf 'aaaaaaaa\xc3\xa9\xc3\xa9')"}, {"max_output_bytes", 9}},
                      0, nullptr, "aaaaaaaa" + kReplacement, "", true},
        CollectedCase{"character_split_between_reads_decodes_whole",
                      {{"command", R"(printf '\xc3'; sleep 0.2; printf '\xa9')"}}, 0, nullptr,
                      "\xc3\xa9", "", false},
        // The writer is never blocked by the limit: the pipes are drained.
        CollectedCase{"excess_is_drained",
                      {{"command", "head -c 3000000 /dev/zero | tr '\\0' x; echo done >&2"},
                       {"max_output_bytes", 100}},
                      0, nullptr, std::string(100, 'x'), "", true}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Streamed output.

TEST(TerminalRun, StreamedOutputIsNumberedInOrder) {
  // The sleeps fix the order of the six writes, alternating stdout and stderr.
  const Answer answer = run_one(
      {{"command", "for i in 1 2 3; do echo out$i; sleep 0.2; echo err$i >&2; sleep 0.2; done"},
       {"stream", true}});
  ASSERT_EQ(answer.response["success"], true) << answer.response.dump();
  const json& result = answer.response["result"];
  // With streaming, output goes only to events, so the collected fields stay empty.
  EXPECT_EQ(result["stdout"], "");
  EXPECT_EQ(result["stderr"], "");
  EXPECT_EQ(result["truncated"], false);
  EXPECT_EQ(result["exit_code"], 0);

  std::vector<json> events = answer.events;
  ASSERT_EQ(events.size(), 6U);
  // Sorted by `seq`, the events must be numbered from 1 with no gaps, each carrying the request id
  // and one line with its stream.
  std::sort(events.begin(), events.end(),
            [](const json& a, const json& b) { return a["seq"] < b["seq"]; });
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"out1\n", "stdout"}, {"err1\n", "stderr"}, {"out2\n", "stdout"},
      {"err2\n", "stderr"}, {"out3\n", "stdout"}, {"err3\n", "stderr"}};
  for (std::size_t i = 0; i < events.size(); ++i) {
    const json& event = events[i];
    EXPECT_EQ(event["seq"], i + 1);
    EXPECT_EQ(event["event"], "terminal.output");
    EXPECT_EQ(event["request_id"], "r-c");
    EXPECT_EQ(event["data"], json({{"chunk", expected[i].first}, {"stream", expected[i].second}}));
  }
}

TEST(TerminalRun, StreamedOutputStopsAtTheLimit) {
  // With a limit of 4, the first write yields one event of "0123"; neither the later stderr write
  // nor the later stdout write yields an event.
  const Answer answer = run_one({{"command", "printf 0123456789; sleep 0.2; printf abc >&2; "
                                             "sleep 0.2; printf def"},
                                 {"stream", true},
                                 {"max_output_bytes", 4}});
  ASSERT_EQ(answer.response["success"], true) << answer.response.dump();
  EXPECT_EQ(answer.response["result"]["truncated"], true);
  ASSERT_EQ(answer.events.size(), 1U);
  EXPECT_EQ(answer.events[0]["seq"], 1);
  EXPECT_EQ(answer.events[0]["data"], json({{"chunk", "0123"}, {"stream", "stdout"}}));
}

TEST(TerminalRun, StreamedLargeOutputArrivesWhole) {
  // A million bytes arrive in several chunks; joined in `seq` order, they must rebuild the output
  // exactly, with no truncation.
  const Answer answer = run_one(
      {{"command", "head -c 1000000 /dev/zero | tr '\\0' y"}, {"stream", true}});
  ASSERT_EQ(answer.response["success"], true) << answer.response.dump();
  std::vector<json> events = answer.events;
  std::sort(events.begin(), events.end(),
            [](const json& a, const json& b) { return a["seq"] < b["seq"]; });
  std::string text;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["seq"], i + 1);
    text += events[i]["data"]["chunk"].get<std::string>();
  }
  EXPECT_EQ(text, std::string(1000000, 'y'));
  EXPECT_EQ(answer.response["result"]["truncated"], false);
}

// ---------------------------------------------------------------------------
// Time-out and cancel kill the tree; a descendant that holds the pipes after
// the shell has ended does not hold the answer.

constexpr const char* kTree =
    "sleep 100 & echo $!; "
    "bash -c 'sleep 100 & echo $!; sleep 100 & echo $!; wait' & "
    "(sleep 100 & echo $!; wait) & echo $$; wait";
// The backgrounded sleep keeps the shell's output pipes open after the shell exits; two pids are
// printed.
constexpr const char* kHolder = "sleep 100 & echo $!; echo $$";

struct StopCase {
  std::string name;
  std::string command;
  std::size_t pid_count;  // lines of pids the command prints first
  bool cancel;            // else the time-out stops it
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class Stop : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stop, KillsEveryProcessOfTheTree) {
  const StopCase& c = GetParam();
  TempDir ws;
  RuntimeProcess process(runtime_args(ws));
  // For cancels the time-out is set far beyond the test so only the cancel can stop the run;
  // otherwise 1.5 s lets the time-out fire.
  const std::uint64_t timeout_ms = c.cancel ? 60000 : 1500;
  process.send(terminal_request("c", {{"command", c.command}, {"stream", true}}, timeout_ms));
  std::vector<int> pids;
  // The pids come from streamed events, so every process exists before the stop is sent.
  for (const std::string& line : await_event_lines(process, "c", c.pid_count))
    pids.push_back(std::stoi(line));
  ASSERT_EQ(pids.size(), c.pid_count);
  if (c.cancel) process.send(cancel_line("c"));
  const Answer answer = await_answer(process, "c");
  if (c.cancel) {
    EXPECT_EQ(answer.response["error"],
              json({{"code", "CANCELLED"}, {"message", "komut iptal edildi"}, {"retryable", false}}));
  } else {
    EXPECT_EQ(answer.response["error"],
              json({{"code", "TIMEOUT"},
                    {"message", "terminal komutu zaman aşımına uğradı"},
                    {"retryable", true},
                    {"details", {{"timeout_ms", timeout_ms}}}}));
  }
  // Every printed pid, including descendants in other process groups of the tree, must be gone
  // within 5 s.
  EXPECT_TRUE(wait_until_gone(pids, 5s));
  // The runtime answers the next command normally.
  process.send(terminal_request("d", {{"command", "echo next"}}));
  EXPECT_EQ(await_answer(process, "d").response["result"]["stdout"], "next\n");
}

INSTANTIATE_TEST_SUITE_P(TerminalRun, Stop,
                         ::testing::Values(StopCase{"tree_timeout", kTree, 5, false},
                                           StopCase{"tree_cancel", kTree, 5, true},
                                           StopCase{"pipe_holder_timeout", kHolder, 2, false},
                                           StopCase{"pipe_holder_cancel", kHolder, 2, true}),
                         [](const auto& info) { return info.param.name; });

TEST(TerminalRun, DescendantWithoutThePipesEndsWithTheRun) {
  TempDir ws;
  RuntimeProcess process(runtime_args(ws));
  // The sleep's output goes to /dev/null, so it holds no pipe: the run answers at once with exit
  // 0, yet the sleep must still end soon after.
  process.send(terminal_request("c", {{"command", "sleep 100 >/dev/null 2>&1 & echo $!"}}));
  const Answer answer = await_answer(process, "c");
  ASSERT_EQ(answer.response["success"], true) << answer.response.dump();
  EXPECT_EQ(answer.response["result"]["exit_code"], 0);
  const int pid = std::stoi(answer.response["result"]["stdout"].get<std::string>());
  EXPECT_TRUE(wait_until_gone({pid}, 5s));
}

TEST(TerminalRun, ChildDiesWhenTheRuntimeIsKilled) {
  TempDir ws;
  RuntimeProcess process(runtime_args(ws));
  // The test treats the shell's parent pid as the runtime's pid; `exec` makes the shell's own pid
  // the sleep's.
  process.send(terminal_request("c", {{"command", "echo $PPID; echo $$; exec sleep 100"},
                                      {"stream", true}}));
  const std::vector<std::string> lines = await_event_lines(process, "c", 2);
  ASSERT_EQ(lines.size(), 2U);
  const int runtime_pid = std::stoi(lines[0]);
  const int child_pid = std::stoi(lines[1]);
  ASSERT_TRUE(process_running(child_pid));
  // SIGKILL gives the runtime no chance to run any cleanup of its own, yet the child must still
  // end.
  ASSERT_EQ(::kill(runtime_pid, SIGKILL), 0);
  EXPECT_TRUE(wait_until_gone({child_pid}, 5s));
}

// ---------------------------------------------------------------------------
// Folder, environment, inherited descriptors, sandbox.

TEST(TerminalRun, RunsInTheResolvedFolder) {
  TempDir ws;
  std::filesystem::create_directories(ws.file("sub/dir"));
  // Resolved through `canonical` because `pwd` prints the resolved folder, which can differ from
  // the temporary path.
  const std::string root = std::filesystem::canonical(ws.path()).string();
  RuntimeProcess process(runtime_args(ws));
  // A relative `cwd` is resolved under the workspace; without one, the child runs in the workspace
  // root.
  process.send(terminal_request("a", {{"command", "pwd"}, {"cwd", "sub/dir"}}));
  EXPECT_EQ(await_answer(process, "a").response["result"]["stdout"], root + "/sub/dir\n");
  process.send(terminal_request("b", {{"command", "pwd"}}));
  EXPECT_EQ(await_answer(process, "b").response["result"]["stdout"], root + "\n");
}

TEST(TerminalRun, ChildSeesOnlyTheFilteredEnvironment) {
  TempDir ws;
  // Variables of the runtime's own environment: HOME and LANG must reach the child, the ORVEX_
  // ones must not.
  RuntimeProcess process(runtime_args(ws), {{"ORVEX_SANDBOX", "os"},
                                            {"ORVEX_TEST_SECRET", "1"},
                                            {"HOME", "/home/tester"},
                                            {"LANG", "C.UTF-8"}});
  // From the request: MY_VAR and TZ must pass, while the loader, bash-function, git and node
  // variables and the lowercase `path` must be dropped.
  const json env = {{"MY_VAR", "v"},
                    {"TZ", "UTC"},
                    {"LD_PRELOAD", "/nonexistent/x.so"},
                    {"BASH_FUNC_echo%%", "() { builtin echo pwned; }"},
                    {"GIT_DIR", "/elsewhere"},
                    {"NODE_OPTIONS", "--require /x.js"},
                    {"path", "/evil"}};
  process.send(terminal_request("c", {{"command", "env | sort; echo hi"}, {"env", env}}));
  const Answer answer = await_answer(process, "c");
  const std::string out = answer.response["result"]["stdout"];
  EXPECT_EQ(answer.response["result"]["stderr"], "");
  EXPECT_THAT(out, HasSubstr("\nMY_VAR=v\n"));
  EXPECT_THAT(out, HasSubstr("\nTZ=UTC\n"));
  // No leading newline is required here, as HOME can come first in the sorted list.
  EXPECT_THAT(out, HasSubstr("HOME=/home/tester\n"));
  EXPECT_THAT(out, HasSubstr("\nLANG=C.UTF-8\n"));
  EXPECT_THAT(out, HasSubstr("\nPATH="));
  for (const char* absent : {"ORVEX_SANDBOX", "ORVEX_TEST_SECRET", "LD_PRELOAD", "BASH_FUNC",
                             "GIT_DIR", "NODE_OPTIONS", "path=", "pwned"})
    EXPECT_THAT(out, Not(HasSubstr(absent)));
  // The final `hi` shows `echo` was the builtin and not the injected function.
  EXPECT_THAT(out, ::testing::EndsWith("\nhi\n"));
}

TEST(TerminalRun, EnvironmentNamesThatCannotBeVariablesAreRefused) {
  // A name containing `=`, an empty name and a value with an embedded NUL byte must each be
  // refused as INVALID_REQUEST on the `env` field, with no events, so nothing ran.
  for (const json& env : {json{{"LD_PRELOAD=/x.so", ""}}, json{{"", "v"}},
                          json{{"A", std::string("x\0y", 3)}}}) {
    const Answer answer = run_one({{"command", "echo never"}, {"env", env}});
    EXPECT_EQ(answer.response["error"]["code"], "INVALID_REQUEST") << env.dump();
    EXPECT_EQ(answer.response["error"]["details"],
              json({{"field", "env"}, {"reason", "invalid_params"}}));
    EXPECT_TRUE(answer.events.empty());
  }
}

TEST(TerminalRun, NoDescriptorOfTheRuntimeReachesTheChild) {
  // `$$` is the shell, so this lists the shell's descriptors: only 0, 1 and 2 may exist, with
  // stdin on /dev/null.
  const Answer answer = run_one({{"command", "ls /proc/$$/fd; readlink /proc/$$/fd/0"}});
  EXPECT_EQ(answer.response["result"]["stdout"], "0\n1\n2\n/dev/null\n");
}

// OS mode confines the child: a file beside the workspace is out of its
// reach, while software mode reads it. The mode comes from --sandbox, else
// from ORVEX_SANDBOX, else it is OS mode.
TEST(TerminalRun, SandboxModeComesFromTheCommandLineThenTheVariable) {
#ifdef SYS_landlock_create_ruleset
  // Skips when the kernel reports no Landlock ABI; where the syscall number is not defined at
  // build time, no check is made.
  if (::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U) <= 0)
    GTEST_SKIP() << "this kernel has no Landlock: the OS sandbox cannot run here";
#endif
  TempDir area;
  const std::string ws = area.file("ws");
  std::filesystem::create_directories(ws);
  // The marker lies beside the workspace, not inside it.
  std::ofstream(area.file("marker")) << "secret\n";
  struct Case {
    std::optional<std::string> flag;
    std::optional<std::string> variable;
    bool confined;
  };
  // The flag always wins over the variable. With no flag, only "software" gives software mode; no
  // value, a blank value and "OS" all give OS mode.
  const Case cases[] = {
      {"os", std::nullopt, true},          {"os", "software", true},
      {"software", "os", false},           {"software", "cloud", false},
      {std::nullopt, std::nullopt, true},  {std::nullopt, "software", false},
      {std::nullopt, " ", true},           {std::nullopt, "OS", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--workspace", ws, "--permission", "allow"};
    if (c.flag) args.insert(args.end(), {"--sandbox", *c.flag});
    const RunResult result = run_runtime(
        args, {terminal_request("c", {{"command", "cat " + area.file("marker")}})},
        {{"ORVEX_SANDBOX", c.variable}, {"XDG_DATA_HOME", area.file("data")}, {"LC_ALL", "C"}});
    const std::string label = c.flag.value_or("-") + " / " + c.variable.value_or("-");
    ASSERT_EQ(result.status, 0) << label << ": " << result.stderr_text;
    json answer;
    for (const std::string& line : result.stdout_lines)
      if (json value = json::parse(line); value["kind"] == "response") answer = std::move(value);
    // A failing `cat` is still a successful `terminal.run`; the failure shows in the exit code and
    // stderr.
    ASSERT_EQ(answer["success"], true) << label << ": " << answer.dump();
    if (c.confined) {
      EXPECT_NE(answer["result"]["exit_code"], 0) << label;
      // The confined read may fail as denied or as not found.
      EXPECT_THAT(answer["result"]["stderr"].get<std::string>(),
                  AnyOf(HasSubstr("Permission denied"), HasSubstr("No such file or directory")))
          << label;
    } else {
      EXPECT_EQ(answer["result"]["stdout"], "secret\n") << label;
    }
  }
}

}  // namespace
}  // namespace orvex::test
