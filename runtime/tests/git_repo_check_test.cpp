// The repository guard with real repositories (and a stand-in git where git
// itself must misbehave), and the containment test it uses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>

#include "git_test_support.hpp"
#include "commands/git/git_errors.hpp"
#include "commands/git/git_repo_check.hpp"

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;
using git_testing::init_repo;
using git_testing::must;
using git_testing::TempFolder;
using ::testing::HasSubstr;

// Fake environment handed to git runs; SetUp refills it before each RepoCheck test.
std::map<std::string, std::string> g_env;

std::optional<std::string> test_env(const char* name) {
  auto it = g_env.find(name);
  if (it == g_env.end()) return std::nullopt;
  return it->second;
}

TEST(GitPathWithin, Components) {
  struct Case {
    std::string root, path;
    bool within;
  };
  // Paths are compared by component after lexical clean-up, so "//" and "." are ignored, "ws2" is
  // not inside "ws", and case counts. An empty or relative path is outside an absolute root, "/"
  // holds every absolute path, and an empty root holds a relative one.
  const Case cases[] = {
      {"/a/ws", "/a/ws", true},       {"/a/ws", "/a/ws/", true},     {"/a/ws", "/a/ws/x/y", true},
      {"/a/ws", "/a//ws/./x", true},  {"/a/ws", "/a/ws2", false},    {"/a/ws", "/a/WS/x", false},
      {"/a/ws", "/a", false},         {"/a/ws", "", false},          {"/a/ws", "a/ws", false},
      {"/", "/anything", true},       {"", "relative", true},
  };
  for (const Case& c : cases) EXPECT_EQ(path_within(c.root, c.path), c.within) << c.root << " " << c.path;
}

TEST(GitFailure, Records) {
  // Without "not a git repository" in stderr, the generic message is used and only the stderr text
  // goes into details; none of these errors is retryable.
  EXPECT_EQ(git_failure("fatal: bad revision\n"),
            (protocol::RuntimeError{protocol::ErrorCode::GitError, "git komutu başarısız", false,
                          protocol::Json{{"stderr", "fatal: bad revision\n"}}}));
  EXPECT_EQ(git_failure(""), (protocol::RuntimeError{protocol::ErrorCode::GitError, "git komutu başarısız", false,
                                            protocol::Json{{"stderr", ""}}}));
  // The phrase is found regardless of case, and then the reason is added next to stderr.
  EXPECT_EQ(git_failure("FATAL: Not A Git Repository"),
            (protocol::RuntimeError{protocol::ErrorCode::GitError, "cwd bir git deposu değil", false,
                          protocol::Json{{"reason", "not_a_repository"},
                               {"stderr", "FATAL: Not A Git Repository"}}}));
}

class RepoCheck : public ::testing::Test {
 protected:
  // The real PATH lets the actual git be found, while HOME points at the temporary folder so the
  // user's own git configuration is not read.
  void SetUp() override { g_env = {{"PATH", std::getenv("PATH")}, {"HOME", folder.path()}}; }

  protocol::Status check(const std::string& root, const std::string& cwd) const {
    // Every check runs in the software sandbox with a 30-second limit and a fresh cancel token.
    return git_repo_check(
        GitRun{SandboxConfig::software(), root, cwd, 30s, CancelToken(), test_env});
  }

  // Only the script's folder is left on PATH, so every later check in the same test runs the
  // script instead of git.
  void fake_git(const std::string& body) {
    git_testing::write_file(folder.file("bin/git"), "#!/bin/sh\n" + body + "\n");
    ::chmod(folder.file("bin/git").c_str(), 0755);
    g_env["PATH"] = folder.file("bin");
  }

  static protocol::Json reason_of(const protocol::Status& status) {
    // Gives a null Json on success or when details or reason are missing, so comparisons fail
    // instead of throwing.
    return status ? protocol::Json() : status.error().details.value_or(protocol::Json()).value("reason", protocol::Json());
  }

  TempFolder folder;
};

TEST_F(RepoCheck, RepositoryInsideTheWorkspacePasses) {
  const std::string ws = folder.file("ws");
  init_repo(ws);
  std::filesystem::create_directories(ws + "/sub/deeper");
  EXPECT_TRUE(check(ws, ws).has_value());
  EXPECT_TRUE(check(ws, ws + "/sub/deeper").has_value());
  // A repository in a subfolder of the workspace is inside it as well.
  init_repo(ws + "/sub/nested");
  EXPECT_TRUE(check(ws, ws + "/sub/nested").has_value());
}

TEST_F(RepoCheck, NoFolderIsNotARepositoryWithoutStderr) {
  // A missing cwd counts as not a repository, with empty stderr, and the details hold only the
  // reason.
  const protocol::Status status = check(folder.path(), folder.file("missing"));
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), not_a_repository(""));
  EXPECT_EQ(status.error().details, protocol::Json({{"reason", "not_a_repository"}}));
  // A regular file as cwd is treated the same as a missing folder.
  git_testing::write_file(folder.file("plain"), "x");
  EXPECT_EQ(check(folder.path(), folder.file("plain")).error(), not_a_repository(""));
}

TEST_F(RepoCheck, FolderOutsideAnyRepositoryCarriesGitsMessage) {
  const protocol::Status status = check(folder.path(), folder.path());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "cwd bir git deposu değil");
  EXPECT_EQ(reason_of(status), "not_a_repository");
  // The real git's complaint is kept in details.stderr.
  EXPECT_THAT(status.error().details->value("stderr", ""), HasSubstr("not a git repository"));
}

TEST_F(RepoCheck, RepositoryAroundTheWorkspaceIsNeverReached) {
  // The repository root lies above the workspace, and nothing inside the workspace is a
  // repository.
  init_repo(folder.file("repo"));
  const std::string ws = folder.file("repo/sub");
  std::filesystem::create_directories(ws);
  // The ceiling at the workspace's parent keeps git from looking above it.
  const protocol::Status status = check(ws, ws);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(reason_of(status), "not_a_repository");
}

TEST_F(RepoCheck, TopFolderAboveTheWorkspaceIsRefused) {
  const std::string ws = folder.file("ws");
  init_repo(ws);
  // core.worktree points at the workspace's parent, so git reports a top folder above the
  // workspace.
  must(ws, "git config core.worktree " + folder.path());
  const protocol::Status status = check(ws, ws);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), repository_outside_workspace());
  EXPECT_EQ(status.error().details, protocol::Json({{"reason", "repository_outside_workspace"}}));
}

TEST_F(RepoCheck, GitFolderOutsideTheWorkspaceIsRefused) {
  const std::string ws = folder.file("ws");
  std::filesystem::create_directories(ws);
  // The top folder is the workspace itself, but its .git is a file pointing to a git folder
  // outside it.
  must(folder.path(), "git init -q --separate-git-dir=" + folder.file("elsewhere.git") + " ws");
  ASSERT_TRUE(std::filesystem::is_regular_file(ws + "/.git"));
  EXPECT_EQ(check(ws, ws).error(), repository_outside_workspace());
}

TEST_F(RepoCheck, MisbehavingGit) {
  struct Case {
    std::string name;
    std::string script;
    protocol::RuntimeError error;
  };
  // Exit status alone is not enough: a blank top folder on a successful exit still counts as not a
  // repository and carries stderr, and "/" lies outside the temporary folder.
  const Case cases[] = {
      {"silent failure", "exit 1", git_failure("")},
      {"complaint in capitals", "echo 'FATAL: NOT A GIT REPOSITORY' >&2; exit 128",
       not_a_repository("FATAL: NOT A GIT REPOSITORY\n")},
      {"other complaint", "echo 'fatal: broken' >&2; exit 128", git_failure("fatal: broken\n")},
      {"blank top folder", "printf ' \\n'; echo note >&2", not_a_repository("note\n")},
      {"top folder elsewhere", "echo /", repository_outside_workspace()},
  };
  for (const Case& c : cases) {
    fake_git(c.script);
    const protocol::Status status = check(folder.path(), folder.path());
    ASSERT_FALSE(status.has_value()) << c.name;
    EXPECT_EQ(status.error(), c.error) << c.name;
  }
}

TEST_F(RepoCheck, FailedGitFolderQuery) {
  // The top-folder query answers the workspace, the git-folder query fails.
  fake_git("case \"$*\" in *--show-toplevel*) echo \"$PWD\";; *) echo 'fatal: odd' >&2; exit 1;; esac");
  EXPECT_EQ(check(folder.path(), folder.path()).error(), git_failure("fatal: odd\n"));
}

}  // namespace
}  // namespace orvex::runtime
