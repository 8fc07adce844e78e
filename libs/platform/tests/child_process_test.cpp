// The fork/execve layer: exec failures, what a child inherits (descriptors,
// signals, environment), exit status through the pidfd, tree kill, and the
// child's death with its parent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_test_support.hpp"
#include "platform/child_process.hpp"
#include "platform/child_race.hpp"
#include "platform/child_registry.hpp"
#include "temp_tree.hpp"

namespace orvex::platform {
namespace {

using namespace std::chrono_literals;
using testing::process_running;
using testing::TempTree;
using testing::wait_until_gone;

std::string read_to_end(UniqueFd fd) { return testing::read_fd_to_end(fd.get()); }

std::vector<std::pair<std::string, std::string>> test_env() {
  return {{"PATH", "/usr/local/bin:/usr/bin:/bin"}};
}

OsResult<void> kill_tree(const ChildHandle& child) {
  return kill_tree_and_wait(child, std::chrono::seconds(5));
}

ChildHandle spawn_ok(const std::string& program, std::vector<std::string> args,
                     std::string cwd = "/") {
  auto child = spawn_child({program, std::move(args), std::move(cwd), test_env()});
  EXPECT_TRUE(child.has_value()) << (child ? 0 : child.error());
  return child ? std::move(*child) : ChildHandle();
}

std::string status_field(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 2);
  return "";
}

// Pids printed one per line on `fd`, until `count` of them have come.
std::vector<pid_t> read_pids(int fd, std::size_t count) {
  std::vector<pid_t> pids;
  std::string pending;
  char buffer[256];
  while (pids.size() < count) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
      pids.push_back(static_cast<pid_t>(std::stol(pending.substr(0, newline))));
      pending.erase(0, newline + 1);
    }
  }
  return pids;
}

TEST(ChildProcess, ExecFailuresReportTheErrno) {
  TempTree folder;
  const std::string not_executable = folder.base() + "/plain.sh";
  std::ofstream(not_executable) << "#!/bin/sh\necho never\n";
  ::chmod(not_executable.c_str(), 0644);
  struct Case {
    std::string program;
    std::string cwd;
    int error;
  };
  const Case cases[] = {
      {"/nonexistent/program", "/", ENOENT},
      {"orvex-no-such-program", "/", ENOENT},
      {not_executable, "/", EACCES},
      {folder.base(), "/", EACCES},
      {"true", folder.base() + "/missing", ENOENT},
      {"true", not_executable, ENOTDIR},
  };
  for (const Case& c : cases) {
    auto child = spawn_child({c.program, {}, c.cwd, test_env()});
    ASSERT_FALSE(child.has_value()) << c.program;
    EXPECT_EQ(child.error(), c.error) << c.program << " in " << c.cwd;
  }
}

TEST(ChildProcess, ArgumentsEnvironmentAndFolderReachTheChild) {
  TempTree folder;
  ChildHandle child = spawn_ok(
      "bash", {"-c", "printf '%s|' \"$0\" \"$1\"; pwd; env | grep -v '^_=' | sort", "a b", "\"q\"\n"},
      folder.base());
  EXPECT_EQ(read_to_end(child.take_stdout()),
            "a b|\"q\"\n|" + folder.base() +
                "\nPATH=/usr/local/bin:/usr/bin:/bin\nPWD=" +
                folder.base() + "\nSHLVL=1\n");
}

// The first line on `fd`, without its line feed.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// The lines on `fd` up to an empty one, each followed by a space.
std::string read_listing(int fd) {
  std::string listing;
  for (std::string line = read_line(fd); !line.empty(); line = read_line(fd)) listing += line + " ";
  return listing;
}

TEST(ChildProcess, ChildInheritsOnlyItsThreeStandardDescriptors) {
  // Descriptors of the parent without close-on-exec, and a first child's
  // pipes, must not reach a child. Each child lists its descriptors once its
  // shell has started (the loader opens libraries for a moment before that).
  const int stray = ::open("/dev/null", O_RDONLY);
  int stray_pipe[2];
  ASSERT_EQ(::pipe(stray_pipe), 0);
  // No pipeline: its pipe would be among the shell's descriptors for a moment.
  const std::string report = "ls /proc/$$/fd; echo; exec sleep 30";
  ChildHandle first = spawn_ok("bash", {"-c", report});
  ChildHandle second = spawn_ok("bash", {"-c", report});
  UniqueFd first_out = first.take_stdout();
  UniqueFd second_out = second.take_stdout();
  EXPECT_EQ(read_listing(first_out.get()), "0 1 2 ");
  EXPECT_EQ(read_listing(second_out.get()), "0 1 2 ");
  for (const ChildHandle* child : {&first, &second}) {
    const std::string fd_dir = "/proc/" + std::to_string(child->pid()) + "/fd/";
    EXPECT_EQ(std::filesystem::read_symlink(fd_dir + "0"), "/dev/null");
    EXPECT_THAT(std::filesystem::read_symlink(fd_dir + "1").string(), ::testing::StartsWith("pipe:"));
    EXPECT_THAT(std::filesystem::read_symlink(fd_dir + "2").string(), ::testing::StartsWith("pipe:"));
  }
  // The first child's pipe ends when it dies although the second still runs.
  first.release();
  EXPECT_EQ(read_to_end(std::move(first_out)), "");
  ::close(stray);
  ::close(stray_pipe[0]);
  ::close(stray_pipe[1]);
}

// Starts from many threads at once share the spawner thread and its child
// stack: every child runs with its own arguments, and the parent is left
// with the descriptors it had.
TEST(ChildProcess, StartsFromManyThreadsAtOnce) {
  const auto open_fds = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  const auto before = open_fds();
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::vector<std::string> failures[kThreads];
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t, &failures] {
        for (int i = 0; i < kEach; ++i) {
          const std::string word = std::to_string(t) + "-" + std::to_string(i);
          auto child = spawn_child({"echo", {word}, "/", test_env()});
          if (!child) {
            failures[t].push_back(word + ": errno " + std::to_string(child.error()));
            continue;
          }
          const std::string out = testing::read_fd_to_end(child->take_stdout().get());
          if (out != word + "\n" || child->wait()->exit_code != 0)
            failures[t].push_back(word + ": " + out);
        }
      });
    }
  }
  for (const auto& failed : failures) EXPECT_THAT(failed, ::testing::IsEmpty());
  EXPECT_EQ(open_fds(), before);
}

TEST(ChildProcess, SignalsAreResetInTheChild) {
  // A parent that ignores SIGPIPE; the spawner thread blocks every signal.
  auto* old_pipe = std::signal(SIGPIPE, SIG_IGN);
  auto* old_usr2 = std::signal(SIGUSR2, SIG_IGN);
  ChildHandle child = spawn_ok("sleep", {"30"});
  std::signal(SIGPIPE, old_pipe);
  std::signal(SIGUSR2, old_usr2);
  EXPECT_EQ(status_field(child.pid(), "SigIgn"), "0000000000000000");
  EXPECT_EQ(status_field(child.pid(), "SigBlk"), "0000000000000000");
  EXPECT_EQ(::getpgid(child.pid()), child.pid());
}

TEST(ChildProcess, ExitStatusIsReadWithoutReaping) {
  struct Case {
    std::string script;
    ExitStatus expected;
  };
  const Case cases[] = {
      {"exit 0", {0, std::nullopt}},
      {"exit 7", {7, std::nullopt}},
      {"kill -TERM $$", {std::nullopt, SIGTERM}},
      {"kill -KILL $$", {std::nullopt, SIGKILL}},
  };
  for (const Case& c : cases) {
    ChildHandle child = spawn_ok("bash", {"-c", c.script});
    auto status = child.wait();
    ASSERT_TRUE(status.has_value()) << c.script;
    EXPECT_EQ(*status, c.expected) << c.script;
    EXPECT_TRUE(child.has_exited());
    // Still a zombie: the group id stays ours until the handle goes.
    EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(child.pid())));
    EXPECT_EQ(child.wait(), status) << "a second wait reads the same status";
    // Killing a child that has ended by itself succeeds.
    EXPECT_TRUE(kill_tree(child).has_value());
    const pid_t pid = child.pid();
    child.release();
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << c.script;
  }
}

TEST(ChildProcess, RunningChildHasNotExited) {
  ChildHandle child = spawn_ok("sleep", {"30"});
  EXPECT_FALSE(child.has_exited());
  ASSERT_TRUE(kill_tree(child).has_value());
  EXPECT_TRUE(child.has_exited());
  EXPECT_EQ(child.wait(), (ExitStatus{std::nullopt, SIGKILL}));
}

constexpr const char* kTreeScript =
    "sleep 100 & echo $!; "
    "bash -c 'sleep 100 & echo $!; sleep 100 & echo $!; wait' & "
    "(sleep 100 & echo $!; wait) & wait";

TEST(ChildProcess, TreeKillLeavesNoDescendant) {
  ChildHandle child = spawn_ok("bash", {"-c", kTreeScript});
  UniqueFd out = child.take_stdout();
  std::vector<pid_t> pids = read_pids(out.get(), 4);
  ASSERT_EQ(pids.size(), 4U);
  pids.push_back(child.pid());
  for (pid_t pid : pids) EXPECT_TRUE(process_running(pid)) << pid;
  ASSERT_TRUE(kill_tree(child).has_value());
  EXPECT_TRUE(wait_until_gone(pids, 5s));
  EXPECT_EQ(read_to_end(std::move(out)), "");  // every writer is gone
}

TEST(ChildProcess, ReleasingTheHandleKillsTheTree) {
  ChildHandle child = spawn_ok("bash", {"-c", kTreeScript});
  UniqueFd out = child.take_stdout();
  std::vector<pid_t> pids = read_pids(out.get(), 4);
  ASSERT_EQ(pids.size(), 4U);
  { ChildHandle moved = std::move(child); }
  EXPECT_TRUE(wait_until_gone(pids, 5s));
}

TEST(ChildProcess, ExitSweepKillsRegisteredGroups) {
  ChildHandle child = spawn_ok("bash", {"-c", kTreeScript});
  UniqueFd out = child.take_stdout();
  std::vector<pid_t> pids = read_pids(out.get(), 4);
  ASSERT_EQ(pids.size(), 4U);
  sweep_child_groups();
  EXPECT_TRUE(wait_until_gone(pids, 5s));
  EXPECT_EQ(child.wait(), (ExitStatus{std::nullopt, SIGKILL}));
}

TEST(ChildProcess, KillWhoseWaitRunsOutIsAnError) {
  // A handle whose group is one child and whose pidfd watches another that
  // does not die: the kill succeeds, the wait for the end runs out.
  ChildHandle killed = spawn_ok("sleep", {"30"});
  ChildHandle survivor = spawn_ok("sleep", {"30"});
  ChildHandle mixed(killed.pid(), UniqueFd(::fcntl(survivor.pidfd(), F_DUPFD_CLOEXEC, 3)),
                    UniqueFd(), UniqueFd());
  const OsResult<void> status = kill_tree_and_wait(mixed, 100ms);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), ETIMEDOUT);
  survivor.release();  // reaps the survivor, so `mixed` finds nothing left to reap
}

// Run as a separate process by ChildDiesWithTheRuntime: starts a child,
// reports its pid and waits to be killed.
TEST(ChildProcessHelper, StartChildAndWait) {
  if (std::getenv("ORVEX_CHILD_PROCESS_HELPER") == nullptr) GTEST_SKIP() << "helper role only";
  ChildHandle child = spawn_ok("sleep", {"100"});
  std::printf("\nchild=%d\n", static_cast<int>(child.pid()));
  std::fflush(stdout);
  std::this_thread::sleep_for(100s);
}

TEST(ChildProcess, ChildDiesWithTheRuntime) {
  // The helper's child sits in a process group of its own, so only
  // PR_SET_PDEATHSIG can end it when the helper is killed.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  auto env = test_env();
  env.emplace_back("ORVEX_CHILD_PROCESS_HELPER", "1");
  auto helper = spawn_child(
      {self, {"--gtest_filter=ChildProcessHelper.StartChildAndWait"}, "/", env});
  ASSERT_TRUE(helper.has_value());
  UniqueFd out = helper->take_stdout();
  std::string text;
  char buffer[512];
  pid_t grandchild = -1;
  while (grandchild < 0) {
    const ssize_t got = ::read(out.get(), buffer, sizeof buffer);
    ASSERT_GT(got, 0) << text;
    text.append(buffer, static_cast<std::size_t>(got));
    const std::size_t at = text.find("child=");
    if (at != std::string::npos && text.find('\n', at) != std::string::npos)
      grandchild = static_cast<pid_t>(std::stol(text.substr(at + 6)));
  }
  ASSERT_TRUE(process_running(grandchild));
  EXPECT_NE(::getpgid(grandchild), helper->pid());
  ASSERT_TRUE(kill_tree(*helper).has_value());
  EXPECT_TRUE(wait_until_gone({grandchild}, 5s));
}

}  // namespace
}  // namespace orvex::platform
