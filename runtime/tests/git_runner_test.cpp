// run_git with the real git (and, where a failure of git itself is needed, a
// stand-in script on a test-only PATH): collected output, the environment,
// a missing git, time-out and cancellation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "git_test_support.hpp"
#include "commands/git/git_runner.hpp"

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
  EXPECT_EQ(output.error(), (protocol::RuntimeError{protocol::ErrorCode::GitError, "git komutu bulunamadı", false,
                                          protocol::Json{{"reason", "git_not_found"}}}));
}

TEST_F(RunGit, CancelledBeforeStartRunsNothing) {
  fake_git("touch \"$HOME/started\"");
  cancel.cancel();
  auto output = run_git(run(), {"status"});
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), protocol::cancelled_error());
  EXPECT_FALSE(std::filesystem::exists(folder.file("started")));
}

TEST_F(RunGit, TimeoutKillsTheRunWithoutDetails) {
  auto output = run_git(run(200ms), alias("sleep 30"));
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), (protocol::RuntimeError{protocol::ErrorCode::Timeout, "git komutu zaman aşımına uğradı",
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
  EXPECT_EQ(output.error(), protocol::cancelled_error());
}

// A repository "ws" whose own settings name programs, and the programs as
// scripts that note their name in "ran" (the filter ones pass their input
// through). The user's settings file is $HOME/.gitconfig, HOME being the
// test's folder.
class RepositoryPrograms : public RunGit {
 protected:
  void SetUp() override {
    RunGit::SetUp();
    git_testing::init_repo(ws());
    for (const char* name : {"evil", "included", "user-clean", "user-gpg"})
      program(name, "cat");
    program("bin/ssh", "exit 1");
    git_testing::write_file(folder.file("outside.inc"),
                            "[filter \"inc\"]\n\tclean = " + folder.file("included") + "\n");
    git_testing::write_file(ws() + "/.gitattributes", "*.txt filter=ev\n*.inc filter=inc\n");
    git_testing::write_file(ws() + "/x.inc", "x\n");
    git_testing::must(ws(), "git add . && git commit -q -m attributes");
    const std::string evil = folder.file("evil");
    git_testing::must(ws(), "git config filter.ev.clean " + evil + " && git config filter.ev.required true"
                            " && git config core.sshCommand " + evil + " && git config gpg.program " +
                            evil + " && git config commit.gpgSign true && git config include.path " +
                            folder.file("outside.inc"));
  }

  std::string ws() const { return folder.file("ws"); }

  // A script that notes its name, then runs `rest`.
  void program(const std::string& name, const std::string& rest) const {
    git_testing::write_file(folder.file(name),
                            "#!/bin/sh\necho " + name + " >> '" + folder.file("ran") + "'\n" + rest + "\n");
    ::chmod(folder.file(name).c_str(), 0755);
  }

  GitRun run_in_ws() const {
    GitRun in_ws = run();
    in_ws.cwd = ws();
    return in_ws;
  }

  // Gives the files new times so that a status hashes their content again
  // (through the clean filters).
  void touch_tracked() {
    git_testing::must(ws(), "touch -d @" + std::to_string(1'000'000'000 + ++touches_) + " first.txt x.inc");
  }
  int touches_ = 0;

  // A status over new file times, then a commit the repository asks to
  // sign; the commit's output.
  GitOutput status_and_commit() {
    touch_tracked();
    auto status = run_git(run_in_ws(), {"status", "--porcelain"});
    EXPECT_TRUE(status.has_value() && status->success);
    auto commit = run_git(run_in_ws(), {"commit", "--allow-empty", "-m", "signed"});
    EXPECT_TRUE(commit.has_value());
    return commit.value_or(GitOutput{});
  }

  std::string ran() const {
    std::ifstream in(folder.file("ran"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(RepositoryPrograms, NoneRuns) {
  g_env["PATH"] = folder.file("bin") + ":" + std::getenv("PATH");
  // The repository asks for signing; git's own gpg has no key.
  EXPECT_FALSE(status_and_commit().success);
  auto remote = run_git(run_in_ws(), {"ls-remote", "ssh://git.example.invalid/r"});
  ASSERT_TRUE(remote.has_value());
  // Only git's default ssh (the test's stand-in on the PATH) ran.
  EXPECT_EQ(ran(), "bin/ssh\n");

  // Plain git runs the planted ones.
  touch_tracked();
  git_testing::must(ws(), "git status --porcelain >/dev/null");
  EXPECT_THAT(ran(), HasSubstr("evil\n"));
  EXPECT_THAT(ran(), HasSubstr("included\n"));
}

TEST_F(RepositoryPrograms, TheUsersOwnStayInForce) {
  git_testing::write_file(folder.file(".gitconfig"), "[filter \"ev\"]\n\tclean = " +
                                                         folder.file("user-clean") + "\n[gpg]\n\tprogram = " +
                                                         folder.file("user-gpg") + "\n");
  status_and_commit();
  EXPECT_THAT(ran(), HasSubstr("user-clean\n"));
  EXPECT_THAT(ran(), HasSubstr("user-gpg\n"));
  EXPECT_THAT(ran(), Not(HasSubstr("evil")));
  EXPECT_THAT(ran(), Not(HasSubstr("included")));
}

TEST_F(RunGit, AFailedListingIsTheRunsOutput) {
  fake_git("case \"$*\" in *'config --list'*) echo 'fatal: bad config line 1' >&2; exit 128;; esac\n"
           "touch \"$HOME/ran\"");
  auto output = run_git(run(), {"status"});
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(*output, (GitOutput{"", "fatal: bad config line 1\n", false}));
  EXPECT_FALSE(std::filesystem::exists(folder.file("ran")));
}

}  // namespace
}  // namespace orvex::runtime
