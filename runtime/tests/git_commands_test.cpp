// The run sequences of git.commit and git.diff against a stand-in git on a
// test-only PATH that logs its arguments: which runs are made, in which
// order, with which arguments, and how their failures end the command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>

#include "git_test_support.hpp"
#include "commands/git/git_commit.hpp"
#include "commands/git/git_diff.hpp"
#include "commands/git/git_errors.hpp"

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;
using git_testing::TempFolder;

std::map<std::string, std::string> g_env;

std::optional<std::string> test_env(const char* name) {
  auto it = g_env.find(name);
  if (it == g_env.end()) return std::nullopt;
  return it->second;
}

// Answers the repository check as a repository at its working folder;
// `extra` is shell code run first (it may answer and exit).
std::string fake_git_script(const std::string& extra) {
  return "#!/bin/sh\n"
         "echo \"$*\" >> \"$HOME/log\"\n" +
         extra +
         "\ncase \"$*\" in\n"
         "  *--show-toplevel*) echo \"$PWD\";;\n"
         "  *--absolute-git-dir*) echo \"$PWD/.git\";;\n"
         "  *'rev-parse HEAD'*) echo abc123;;\n"
         "  *--abbrev-ref*) echo main;;\n"
         "  *' show '*) printf 'a.txt\\n\\nb.txt\\n';;\n"
         "esac\n";
}

class GitCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    g_env = {{"PATH", folder.file("bin") + ":" + std::getenv("PATH")}, {"HOME", folder.path()},
             {"XDG_RUNTIME_DIR", folder.file("run")}};
  }

  void fake_git(const std::string& extra = "") {
    git_testing::write_file(folder.file("bin/git"), fake_git_script(extra));
    ::chmod(folder.file("bin/git").c_str(), 0755);
  }

  GitRun run(std::chrono::nanoseconds timeout = 30s) const {
    return GitRun{SandboxConfig::software(), folder.path(), folder.path(), timeout,
                  CancelToken(), test_env};
  }

  std::vector<std::string> logged() const {
    std::vector<std::string> lines;
    std::ifstream in(folder.file("log"));
    // Each line without the safety options that come first; the listing of
    // the settings before each run is left out.
    const std::string prefix = "-c core.fsmonitor=false -c core.hooksPath=" +
                               folder.file("run/orvex-runtime/empty-hooks") +
                               " -c maintenance.auto=false --no-pager ";
    for (std::string line; std::getline(in, line);) {
      EXPECT_TRUE(line.starts_with(prefix)) << line;
      line.erase(0, std::min(line.size(), prefix.size()));
      if (line != kListing) lines.push_back(line);
    }
    return lines;
  }

  std::size_t listings() const {
    std::ifstream in(folder.file("log"));
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.ends_with(kListing);
    return count;
  }

  static constexpr std::string_view kListing = "config --list --show-scope -z";

  TempFolder folder;
};

TEST_F(GitCommands, CommitRunsInOrderEachWithTheWholeTimeout) {
  // Seven runs of 0.4 s each under a 1 s timeout: the deadline is per run.
  fake_git("case \"$*\" in *'config --list'*) ;; *) sleep 0.4;; esac");
  const GitCommitOptions options{"the message", {"/w/a.txt", "/w/b c.txt"}, true, true};
  auto commit = git_commit(run(1s), options);
  ASSERT_TRUE(commit.has_value()) << commit.error().message;
  EXPECT_EQ(*commit, (GitCommit{"abc123", "main", 2}));
  EXPECT_EQ(logged(),
            (std::vector<std::string>{
                "rev-parse --show-toplevel", "rev-parse --absolute-git-dir",
                "add -- /w/a.txt /w/b c.txt",
                "commit -m the message --no-status -a --allow-empty",
                "rev-parse HEAD", "rev-parse --abbrev-ref HEAD",
                "show --pretty=format: --name-only --no-color HEAD"}));
  EXPECT_EQ(listings(), 1U);  // the settings are read once for the command
}

TEST_F(GitCommands, CommitWithoutPathsRunsNoAdd) {
  fake_git();
  ASSERT_TRUE(git_commit(run(), {"m", {}, false, false}).has_value());
  EXPECT_EQ(logged().at(2), "commit -m m --no-status");
}

TEST_F(GitCommands, CommitStopsAtTheFirstFailure) {
  fake_git("case \"$*\" in *' add '*) echo 'fatal: pathspec' >&2; exit 128;; esac");
  auto commit = git_commit(run(), {"m", {"/w/x"}, false, false});
  ASSERT_FALSE(commit.has_value());
  EXPECT_EQ(commit.error(), git_failure("fatal: pathspec\n"));
  EXPECT_EQ(logged(), (std::vector<std::string>{"rev-parse --show-toplevel", "rev-parse --absolute-git-dir",
                                                "add -- /w/x"}))
      << "nothing runs after the failed add";
}

TEST_F(GitCommands, DiffFailureNeedsANonBlankStderr) {
  struct Case {
    std::string script;
    std::optional<std::string> diff;  // none: the command fails
  };
  const Case cases[] = {
      {"printf 'partial'; exit 1", "partial"},
      {"printf 'partial'; printf ' \\n\\t' >&2; exit 1", "partial"},
      {"printf 'partial'; echo 'fatal: bad' >&2; exit 1", std::nullopt},
  };
  for (const Case& c : cases) {
    fake_git("case \"$*\" in *' diff '*) " + c.script + ";; esac");
    auto diff = git_diff(run(), {true, 5, {"/w/a"}, 100});
    if (c.diff) {
      ASSERT_TRUE(diff.has_value()) << c.script;
      EXPECT_EQ(*diff, (GitDiff{*c.diff, false}));
    } else {
      ASSERT_FALSE(diff.has_value()) << c.script;
      EXPECT_EQ(diff.error(), git_failure("fatal: bad\n"));
    }
  }
  EXPECT_EQ(logged().at(2), "diff -U5 --no-ext-diff --no-textconv --no-color --staged -- /w/a");
}

}  // namespace
}  // namespace orvex::runtime
