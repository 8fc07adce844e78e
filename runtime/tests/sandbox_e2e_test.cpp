// The OS sandbox through the protocol: a runtime started with --sandbox os
// runs terminal, process and git commands confined to the workspace, and
// fails them closed, starting nothing, when the sandbox cannot be prepared.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "protocol_log.hpp"
#include "runtime_process.hpp"

namespace orvex::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The kernel's Landlock ABI (0: none), asked as the runtime asks it.
int landlock_abi() {
#ifdef SYS_landlock_create_ruleset
  const long number = SYS_landlock_create_ruleset;
#else
  const long number = 444;
#endif
  const long abi = ::syscall(number, nullptr, 0, 1U);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs `script` with sh in `dir` (outside any sandbox); fails the test when
// the script fails.
void shell(const std::string& dir, const std::string& script) {
  const std::string command = "cd '" + dir + "' && (" + script + ") 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << script << "\n" << output;
}

// A folder holding the workspace "ws", the profiles' data folder "data", a
// home folder "home", the runtime's own folder "run" and a folder "outside"
// with a marker file; a runtime in OS mode over "ws" once started.
class SandboxE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (landlock_abi() == 0)
      GTEST_SKIP() << "this kernel has no Landlock: the OS sandbox cannot run here";
    root_ = std::filesystem::canonical(folder_.path()).string();
    for (const char* name : {"ws", "data", "home", "run", "outside"})
      std::filesystem::create_directories(path(name));
    write_text(path("outside/marker"), "secret\n");
  }

  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string ws() const { return path("ws"); }

  void start(std::map<std::string, std::optional<std::string>> env = {}) {
    env.emplace("XDG_DATA_HOME", path("data"));
    env.emplace("XDG_RUNTIME_DIR", path("run"));
    env.emplace("HOME", path("home"));
    env.emplace("LC_ALL", "C");
    process_.emplace(std::vector<std::string>{"--headless", "--workspace", ws(), "--permission",
                                              "allow", "--sandbox", "os"},
                     env);
    log_.emplace(*process_);
  }

  json run(const std::string& id, const std::string& type, const json& params) {
    return log_->run(id, type, params);
  }
  std::vector<json> events_of(const std::string& id) const { return log_->events_of(id); }

  TempDir folder_;
  std::string root_;
  std::optional<RuntimeProcess> process_;
  std::optional<ProtocolLog> log_;
};

TEST_F(SandboxE2e, TerminalRunWorksInTheWorkspace) {
  start();
  const json answer = run("c", "terminal.run",
                          {{"command", "echo hi > made.txt && cat made.txt && pwd && ls /usr >/dev/null"}});
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["result"]["exit_code"], 0) << answer.dump();
  // The child starts through the profile's link, but sees the real folder.
  EXPECT_EQ(answer["result"]["stdout"], "hi\n" + ws() + "\n");
  EXPECT_TRUE(std::filesystem::exists(path("ws/made.txt")));
}

// The command runs and fails on its own: reads are refused by Landlock
// ("Permission denied"), writes first by the read-only view of the file
// system ("Read-only file system"), or by Landlock where the sandbox has no
// namespaces.
TEST_F(SandboxE2e, TerminalRunReachingOutsideFailsInsideTheCommand) {
  start();
  // Landlock refuses, the read-only view refuses, or the covered folders
  // hide the path altogether.
  const auto refused = AnyOf(HasSubstr("Permission denied"), HasSubstr("Read-only file system"),
                             HasSubstr("No such file or directory"));
  const std::string commands[] = {
      "echo x > " + path("outside/written"),
      "cat " + path("outside/marker"),
      "echo x > " + path("home/.profile"),
  };
  int index = 0;
  for (const std::string& command : commands) {
    const std::string id = "c" + std::to_string(index++);
    const json answer = run(id, "terminal.run", {{"command", command}});
    ASSERT_EQ(answer["success"], true) << answer.dump();
    EXPECT_NE(answer["result"]["exit_code"], 0) << command;
    EXPECT_THAT(answer["result"]["stderr"].get<std::string>(), refused) << command;
    EXPECT_THAT(answer["result"]["stdout"].get<std::string>(), Not(HasSubstr("secret")));
  }
  EXPECT_FALSE(std::filesystem::exists(path("outside/written")));
  EXPECT_FALSE(std::filesystem::exists(path("home/.profile")));
}

TEST_F(SandboxE2e, ProcessStartRunsConfined) {
  start();
  const json answer = run("p", "process.start",
                          {{"command", "echo in > p.txt; cat ../outside/marker; echo done"}});
  ASSERT_EQ(answer["success"], true) << answer.dump();
  const auto exit = log_->await([](const json& l) {
    return l["kind"] == "event" && l["command_id"] == "p" && l["event"] == "process.exit";
  });
  ASSERT_TRUE(exit.has_value()) << process_->stderr_so_far();
  EXPECT_EQ((*exit)["data"]["exit_code"], 0);
  std::string out, err;
  for (const json& event : events_of("p")) {
    if (event["event"] != "process.output") continue;
    (event["data"]["stream"] == "stdout" ? out : err) += event["data"]["chunk"].get<std::string>();
  }
  EXPECT_EQ(out, "done\n");
  EXPECT_THAT(err, AnyOf(HasSubstr("Permission denied"), HasSubstr("No such file or directory")));
  EXPECT_TRUE(std::filesystem::exists(path("ws/p.txt")));
}

// git runs inside the sandbox too; of the user's own git settings it sees
// the identity alone (a copy in the profile folder), never the file.
TEST_F(SandboxE2e, GitWorksInTheSandboxWithTheUsersIdentityOnly) {
  shell(ws(),
        "git init -q -b main . && git config user.name Test && git config user.email t@example.com"
        " && echo .orvex/ >> .git/info/exclude && echo first > first.txt && git add first.txt"
        " && git commit -q -m first"
        " && echo more >> first.txt && echo new > new.txt");
  write_text(path("home/.gitconfig"),
             "[user]\n\tname = Home\n[http]\n\textraHeader = Authorization: secret\n");
  start();
  const json answer = run("g", "git.status", json::object());
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["result"]["branch"], "main");
  EXPECT_EQ(answer["result"]["clean"], false);
  EXPECT_EQ(answer["result"]["files"],
            json::array({{{"index", "."}, {"path", "first.txt"}, {"worktree", "M"}},
                         {{"index", "?"}, {"path", "new.txt"}, {"worktree", "?"}}}));
  const json config = run("t", "terminal.run", {{"command", "git config --global user.name"}});
  EXPECT_EQ(config["result"]["stdout"], "Home\n") << config.dump();
  const json settings =
      run("x", "terminal.run", {{"command", "git config --global http.extraHeader; cat ~/.gitconfig"}});
  EXPECT_THAT(settings.dump(), Not(HasSubstr("secret"))) << settings.dump();
  const json log = run("l", "terminal.run", {{"command", "git log --format=%s"}});
  EXPECT_EQ(log["result"]["stdout"], "first\n") << log.dump();
}

// A data folder that cannot hold the profile: every command that would start
// a child fails closed, and none starts.
TEST_F(SandboxE2e, EveryChildCommandFailsClosedWhenTheProfileCannotBeMade) {
  shell(ws(), "git init -q -b main .");
  write_text(path("not-a-folder"), "");
  start({{"XDG_DATA_HOME", path("not-a-folder")}});
  struct Case {
    std::string type;
    json params;
  };
  const Case cases[] = {
      {"terminal.run", {{"command", "touch started-t"}, {"stream", true}}},
      {"process.start", {{"command", "touch started-p"}}},
      {"git.status", json::object()},
  };
  for (const Case& c : cases) {
    const json answer = run(c.type, c.type, c.params);
    EXPECT_EQ(answer["success"], false) << answer.dump();
    EXPECT_EQ(answer["error"]["code"], "PERMISSION_DENIED") << c.type;
    EXPECT_EQ(answer["error"]["retryable"], false) << c.type;
    EXPECT_EQ(answer["error"]["details"]["reason"], "os_sandbox_unavailable") << c.type;
    EXPECT_EQ(answer["error"]["details"]["stage"], "profile_folder") << answer.dump();
    EXPECT_TRUE(events_of(c.type).empty()) << c.type;
  }
  process_->finish();
  EXPECT_FALSE(std::filesystem::exists(path("ws/started-t")));
  EXPECT_FALSE(std::filesystem::exists(path("ws/started-p")));
}

}  // namespace
}  // namespace orvex::test
