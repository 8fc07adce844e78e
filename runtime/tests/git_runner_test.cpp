// run_git with the real git (and, where a failure of git itself is needed, a
// stand-in script on a test-only PATH): collected output, the environment,
// a missing git, time-out and cancellation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "git_test_support.hpp"
#include "managers/git_runner.hpp"

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;
using git_testing::TempFolder;
using ::testing::HasSubstr;
using ::testing::Not;

// The environment the runner reads, in place of the process's own.
std::map<std::string, std::string> g_env;

std::optional<std::string> test_env(const char* name) {
  auto it = g_env.find(name);
  if (it == g_env.end()) return std::nullopt;
  return it->second;
}

class RunGit : public ::testing::Test {
 protected:
  void SetUp() override {
    g_env = {{"PATH", std::getenv("PATH")}, {"HOME", folder.path()}};
  }

  GitRun run(std::chrono::nanoseconds timeout = 30s) const {
    return GitRun{SandboxConfig::software(), folder.path(), folder.path(), timeout, cancel, test_env};
  }

  // A stand-in `git` on a PATH of its own: `body` is its shell script.
  void fake_git(const std::string& body) {
    git_testing::write_file(folder.file("bin/git"), "#!/bin/sh\n" + body + "\n");
    ::chmod(folder.file("bin/git").c_str(), 0755);
    g_env["PATH"] = folder.file("bin");
  }

  TempFolder folder;
  CancelToken cancel;
};

std::vector<std::string> alias(const std::string& command) {
  return {"-c", "alias.t=!" + command, "t"};
}

TEST_F(RunGit, CollectsBothStreamsAsTextWithExitStatus) {
  auto output = run_git(run(), alias("printf 'a\\377b'; printf 'e\\376' >&2; exit 3"));
  ASSERT_TRUE(output.has_value()) << output.error().message;
  EXPECT_EQ(output->stdout_text, "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(output->stderr_text, "e\xEF\xBF\xBD");
  EXPECT_FALSE(output->success);
  auto ok = run_git(run(), {"--version"});
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->success);
  EXPECT_THAT(ok->stdout_text, HasSubstr("git version"));
}

TEST_F(RunGit, ChildGetsAllowListedEnvironmentAndGitSettings) {
  g_env["ORVEX_NOT_ALLOWED"] = "1";
  auto output = run_git(run(), alias("env"));
  ASSERT_TRUE(output.has_value());
  output->stdout_text.insert(0, "\n");
  const std::string parent = std::filesystem::path(folder.path()).parent_path().string();
  EXPECT_THAT(output->stdout_text, HasSubstr("\nGIT_CEILING_DIRECTORIES=" + parent + "\n"));
  EXPECT_THAT(output->stdout_text, HasSubstr("\nGIT_TERMINAL_PROMPT=0\n"));
  EXPECT_THAT(output->stdout_text, HasSubstr("\nGIT_PAGER=cat\n"));
  EXPECT_THAT(output->stdout_text, HasSubstr("\nPAGER=cat\n"));
  EXPECT_THAT(output->stdout_text, HasSubstr("\nLC_ALL=C.UTF-8\n"));
  EXPECT_THAT(output->stdout_text, HasSubstr("\nHOME=" + folder.path() + "\n"));
  EXPECT_THAT(output->stdout_text, Not(HasSubstr("ORVEX_NOT_ALLOWED")));
}

TEST(GitEnv, CeilingIsTheRootsParent) {
  g_env = {};
  EXPECT_EQ(git_env("/work/ws", test_env).at("GIT_CEILING_DIRECTORIES"), "/work");
  EXPECT_EQ(git_env("/ws", test_env).at("GIT_CEILING_DIRECTORIES"), "/");
  EXPECT_FALSE(git_env("/", test_env).contains("GIT_CEILING_DIRECTORIES"));
}

TEST_F(RunGit, MissingGitIsGitNotFound) {
  std::filesystem::create_directories(folder.file("empty"));
  g_env["PATH"] = folder.file("empty");
  auto output = run_git(run(), {"status"});
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), (RuntimeError{ErrorCode::GitError, "git komutu bulunamadı", false,
                                          Json{{"reason", "git_not_found"}}}));
}

TEST_F(RunGit, CancelledBeforeStartRunsNothing) {
  fake_git("touch \"$HOME/started\"");
  cancel.cancel();
  auto output = run_git(run(), {"status"});
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), cancelled_error());
  EXPECT_FALSE(std::filesystem::exists(folder.file("started")));
}

TEST_F(RunGit, TimeoutKillsTheRunWithoutDetails) {
  auto output = run_git(run(200ms), alias("sleep 30"));
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), (RuntimeError{ErrorCode::Timeout, "git komutu zaman aşımına uğradı",
                                          true, std::nullopt}));
}

TEST_F(RunGit, CancellationDuringTheRun) {
  std::thread canceller([this] {
    std::this_thread::sleep_for(200ms);
    cancel.cancel();
  });
  auto output = run_git(run(), alias("sleep 30"));
  canceller.join();
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), cancelled_error());
}

}  // namespace
}  // namespace orvex::runtime
