// git.status, git.diff and git.commit end to end through the binary, in real
// repositories made with the system's git inside a temporary workspace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "git_test_support.hpp"
#include "runtime_process.hpp"

namespace orvex::test {
namespace {

using git_testing::init_repo;
using git_testing::must;
using git_testing::TempFolder;
using git_testing::write_file;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// The bytes the JSON output is expected to carry in place of a byte sequence that is not valid
// UTF-8; the status and diff tests splice it into the expected path or line.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// A folder holding the workspace "ws", the runtime's XDG_RUNTIME_DIR "run"
// and room for things outside the workspace.
class GitE2e : public ::testing::Test {
 protected:
  std::string ws() const { return folder.file("ws"); }
  // The runtime makes this folder under XDG_RUNTIME_DIR; the commit tests check its mode and that
  // it stays empty, and one puts a file in it first.
  std::string hooks_dir() const { return folder.file("run/orvex-runtime/empty-hooks"); }

  // The response of one command run by a fresh runtime in software mode.
  json run(const std::string& type, const json& params,
           std::map<std::string, std::optional<std::string>> env = {}) const {
    // emplace keeps a value the caller already gave, so every run shares the folder's "run" unless
    // a test passes its own.
    env.emplace("XDG_RUNTIME_DIR", folder.file("run"));
    const std::string line = json({{"v", "0.1"}, {"kind", "request"}, {"command_id", "c"},
                                   {"request_id", "r"}, {"type", type}, {"params", params}})
                                 .dump();
    // Each call starts a new runtime process, so nothing carries over between runs except what is
    // on disk.
    const RunResult result = run_runtime(
        {"--headless", "--workspace", ws(), "--permission", "allow", "--sandbox", "software"},
        {line}, env);
    // Lines before the response are skipped and the first one whose kind is "response" is
    // returned; a run that prints none fails the test with the runtime's stderr and returns a null
    // value.
    for (const std::string& out : result.stdout_lines) {
      json value = json::parse(out);
      if (value["kind"] == "response") return value;
    }
    ADD_FAILURE() << "no response; stderr: " << result.stderr_text;
    return json();
  }

  // For commands meant to succeed; on a failure the test is marked failed but the result field is
  // still returned so the remaining checks run.
  json result_of(const std::string& type, const json& params) const {
    const json response = run(type, params);
    EXPECT_EQ(response["success"], true) << response.dump();
    return response["result"];
  }

  // A hook script that leaves a marker inside and outside the workspace.
  void plant_hook(const std::string& folder_path, const std::string& name) const {
    // Both markers have absolute paths, so they appear whatever directory git runs the program in,
    // and hook_ran accepts either one.
    const std::string path = folder_path + "/" + name;
    write_file(path, "#!/bin/sh\ntouch '" + ws() + "/hook-ran' '" + folder.file("hook-ran") +
                         "'\n");
    ::chmod(path.c_str(), 0755);
  }
  // The tests that afterwards run plain git use this to show that the planted program really would
  // have run, so its absence before means something.
  bool hook_ran() const {
    return std::filesystem::exists(ws() + "/hook-ran") ||
           std::filesystem::exists(folder.file("hook-ran"));
  }

  TempFolder folder;
};

// One status entry: index and worktree hold one-letter codes, "." for no change and "?" for
// untracked, as the tests below show.
json entry(const std::string& path, const std::string& index, const std::string& worktree) {
  return {{"index", index}, {"path", path}, {"worktree", worktree}};
}

// ---------------------------------------------------------------------------
// git.status

TEST_F(GitE2e, StatusReportsEveryKindOfChange) {
  init_repo(ws());
  // After these steps old.txt is renamed to new.txt in the index (R), staged.txt is added (A),
  // first.txt is changed only in the worktree (M) and the file with a space is untracked on both
  // sides.
  must(ws(),
       "echo old > old.txt && git add old.txt && git commit -q -m old"
       " && git mv old.txt new.txt && echo s > staged.txt && git add staged.txt"
       " && echo more >> first.txt && echo u > 'with space.txt'");
  const json result = result_of("git.status", json::object());
  EXPECT_EQ(result["branch"], "main");
  EXPECT_EQ(result["clean"], false);
  EXPECT_EQ(result["files"], json::array({entry("first.txt", ".", "M"), entry("new.txt", "R", "."),
                                          entry("staged.txt", "A", "."),
                                          entry("with space.txt", "?", "?")}));
  // Without an upstream the three keys are absent rather than null or zero.
  for (const char* key : {"upstream", "ahead", "behind"}) EXPECT_FALSE(result.contains(key)) << key;
}

TEST_F(GitE2e, StatusOfConflictsAloneIsNotClean) {
  init_repo(ws());
  // The merge conflicts on c.txt; the subshell swallows its failure so must does not stop, leaving
  // c.txt unmerged on both sides.
  must(ws(),
       "echo base > c.txt && git add c.txt && git commit -q -m base"
       " && git checkout -q -b other && echo theirs > c.txt && git commit -q -am theirs"
       " && git checkout -q main && echo ours > c.txt && git commit -q -am ours"
       " && (git merge -q other >/dev/null 2>&1; true)");
  const json result = result_of("git.status", json::object());
  // The conflict is the only change, yet clean must still be false.
  EXPECT_EQ(result["clean"], false);
  EXPECT_EQ(result["files"], json::array({entry("c.txt", "U", "U")}));
}

TEST_F(GitE2e, StatusWithUpstreamAheadAndBehind) {
  init_repo(ws());
  // feature tracks the local main; one commit on feature and two on main after the branch point
  // give ahead 1 and behind 2.
  must(ws(),
       "git checkout -q -b feature && git branch -q --set-upstream-to=main"
       " && git commit -q --allow-empty -m f1 && git checkout -q main"
       " && git commit -q --allow-empty -m m1 && git commit -q --allow-empty -m m2"
       " && git checkout -q feature");
  const json result = result_of("git.status", json::object());
  // Compared as a whole object, so the upstream keys appear here only because one is set.
  EXPECT_EQ(result, json({{"ahead", 1}, {"behind", 2}, {"branch", "feature"}, {"clean", true},
                          {"files", json::array()}, {"upstream", "main"}}));
}

TEST_F(GitE2e, StatusPathWithInvalidUtf8GetsReplacementCharacter) {
  init_repo(ws());
  // With quotePath off, git prints the raw name instead of an escaped one, so the runtime sees the
  // invalid byte itself.
  must(ws(), "git config core.quotePath false");
  write_file(ws() + "/bad\xFF.txt", "x");
  const json result = result_of("git.status", json::object());
  EXPECT_EQ(result["files"], json::array({entry(std::string("bad") + kReplacement + ".txt", "?", "?")}));
}

TEST_F(GitE2e, StatusNeverRunsTheFsmonitorHook) {
  init_repo(ws());
  // The monitor program sits outside the workspace; the first status must leave it alone, and
  // plain git then runs it to prove the setting is live.
  plant_hook(folder.path(), "monitor");
  must(ws(), "git config core.fsmonitor '" + folder.file("monitor") + "'");
  EXPECT_EQ(result_of("git.status", json::object())["clean"], true);
  EXPECT_FALSE(hook_ran());
  must(ws(), "git status >/dev/null");  // plain git does run it
  EXPECT_TRUE(hook_ran());
}

// A repository whose index-change hook runs on a status that refreshes the
// index, planted in .git/hooks or in an outside hooks folder that a settings
// file outside the workspace, included by the repository, names.
class GitHooksE2e : public GitE2e {
 protected:
  // Both hook copies exist from the start, but outside.inc only points core.hooksPath at the
  // outside one once include_outside_hooks adds it to the repository's settings.
  void SetUp() override {
    init_repo(ws());
    plant_hook(ws() + "/.git/hooks", "post-index-change");
    plant_hook(folder.file("outside-hooks"), "post-index-change");
    write_file(folder.file("outside.inc"),
               "[core]\n\thooksPath = " + folder.file("outside-hooks") + "\n");
  }

  void include_outside_hooks() const {
    must(ws(), "git config include.path '" + folder.file("outside.inc") + "'");
  }
  // New file times, so that the next status writes the index again.
  void touch_tracked() { must(ws(), "touch -d @" + std::to_string(1'000'000'000 + ++touches_) + " first.txt"); }
  // Each touch raises it, so no two touches set the same file time.
  int touches_ = 0;
};

// The first pass relies on .git/hooks and the second on the included outside folder; the tracked
// file is touched again before plain git so it too has an index to refresh, and both markers are
// removed so the next pass starts clean.
TEST_F(GitHooksE2e, StatusRunsNone) {
  for (const bool included : {false, true}) {
    if (included) include_outside_hooks();
    touch_tracked();
    EXPECT_EQ(result_of("git.status", json::object())["clean"], true);
    EXPECT_FALSE(hook_ran()) << included;
    touch_tracked();
    must(ws(), "git status >/dev/null");  // plain git does run it
    EXPECT_TRUE(hook_ran()) << included;
    std::filesystem::remove(ws() + "/hook-ran");
    std::filesystem::remove(folder.file("hook-ran"));
  }
}

TEST_F(GitHooksE2e, StatusRunsNoFilterOfTheRepository) {
  plant_hook(folder.path(), "clean");
  // The attribute sends every .txt file, first.txt included, through the ev filter whose clean
  // program is the planted script.
  write_file(ws() + "/.gitattributes", "*.txt filter=ev\n");
  must(ws(), "git config filter.ev.clean '" + folder.file("clean") + "'");
  touch_tracked();
  // Only success is checked, since the untracked .gitattributes keeps the status from being clean.
  EXPECT_TRUE(run("git.status", json::object())["success"]);
  EXPECT_FALSE(hook_ran());
  touch_tracked();
  must(ws(), "git status >/dev/null");  // plain git does run it
  EXPECT_TRUE(hook_ran());
}

TEST_F(GitHooksE2e, CommitsStagingRunsNone) {
  // With the include in place, pre-commit also sits in the outside hooks folder; staging a.txt and
  // committing it runs neither hook.
  include_outside_hooks();
  plant_hook(folder.file("outside-hooks"), "pre-commit");
  write_file(ws() + "/a.txt", "a");
  EXPECT_EQ(result_of("git.commit", {{"message", "m"}, {"paths", {"a.txt"}}})["files_changed"], 1);
  EXPECT_FALSE(hook_ran());
}

// ---------------------------------------------------------------------------
// git.diff

class GitDiffE2e : public GitE2e {
 protected:
  void SetUp() override {
    init_repo(ws());
    std::string lines;
    for (int i = 1; i <= 10; ++i) lines += "line " + std::to_string(i) + "\n";
    write_file(ws() + "/a.txt", lines);
    write_file(ws() + "/b.txt", "b\n");
    must(ws(), "git add a.txt b.txt && git commit -q -m ab && sed -i 's/line 5/LINE 5/' a.txt");
  }
};

TEST_F(GitDiffE2e, WorkingTreeWithContextLines) {
  const json result = result_of("git.diff", json::object());
  EXPECT_EQ(result["truncated"], false);
  const std::string wide = result["diff"];
  EXPECT_THAT(wide, HasSubstr("@@ -2,7 +2,7 @@"));
  EXPECT_THAT(wide, HasSubstr("\n line 2\n"));
  const std::string bare = result_of("git.diff", {{"context_lines", 0}})["diff"];
  EXPECT_THAT(bare, HasSubstr("@@ -5 +5 @@"));
  EXPECT_THAT(bare, HasSubstr("\n-line 5\n+LINE 5\n"));
  EXPECT_THAT(bare, Not(HasSubstr("\n line 4\n")));
}

TEST_F(GitDiffE2e, StagedAndUnstagedAndPaths) {
  // b.txt now has "staged" in the index and "later" only in the worktree, so each mode of the diff
  // sees a different line.
  must(ws(), "echo staged >> b.txt && git add b.txt && echo later >> b.txt");
  const std::string unstaged = result_of("git.diff", json::object())["diff"];
  const std::string staged = result_of("git.diff", {{"staged", true}})["diff"];
  EXPECT_THAT(unstaged, HasSubstr("a/a.txt"));
  EXPECT_THAT(unstaged, HasSubstr("+later"));
  EXPECT_THAT(staged, Not(HasSubstr("a/a.txt")));
  EXPECT_THAT(staged, HasSubstr("+staged"));
  EXPECT_THAT(staged, Not(HasSubstr("+later")));
  const std::string only_b = result_of("git.diff", {{"paths", {"b.txt"}}})["diff"];
  EXPECT_THAT(only_b, HasSubstr("a/b.txt"));
  EXPECT_THAT(only_b, Not(HasSubstr("a/a.txt")));
  // An unchanged path gives an empty diff, not an error.
  EXPECT_EQ(result_of("git.diff", {{"paths", {"first.txt"}}})["diff"], "");
}

TEST_F(GitDiffE2e, MaxBytesCutsAtACharacterBoundary) {
  // b.txt changes only in the worktree; at is the offset of the first two-byte character in the
  // full diff.
  write_file(ws() + "/b.txt", "b\n\xC4\x9F\xC4\x9F\n");  // "ğğ"
  const std::string full = result_of("git.diff", json::object())["diff"];
  const std::size_t at = full.find("\xC4\x9F");
  ASSERT_NE(at, std::string::npos);
  struct Case {
    std::size_t max_bytes;
    std::string diff;
    bool truncated;
  };
  // The exact size is not truncated; one byte less is cut by one byte; at + 1 would split the
  // character, so the cut falls back to at; at + 2 keeps the whole character.
  const Case cases[] = {{full.size(), full, false},
                        {full.size() - 1, full.substr(0, full.size() - 1), true},
                        {at + 1, full.substr(0, at), true},
                        {at + 2, full.substr(0, at + 2), true}};
  for (const Case& c : cases) {
    const json result = result_of("git.diff", {{"max_bytes", c.max_bytes}});
    EXPECT_EQ(result["diff"], c.diff) << c.max_bytes;
    EXPECT_EQ(result["truncated"], c.truncated) << c.max_bytes;
  }
}

TEST_F(GitDiffE2e, InvalidUtf8ContentGetsReplacementCharacter) {
  write_file(ws() + "/b.txt", "b\nx\xFFy\n");
  const std::string diff = result_of("git.diff", json::object())["diff"];
  EXPECT_THAT(diff, HasSubstr(std::string("+x") + kReplacement + "y\n"));
}

TEST_F(GitDiffE2e, ExternalDiffAndTextconvNeverRun) {
  plant_hook(folder.path(), "external");
  plant_hook(folder.path(), "conv");
  // The attribute goes in .git/info/attributes, so it applies without adding a file to the
  // worktree.
  write_file(ws() + "/.git/info/attributes", "*.txt diff=conv\n");
  must(ws(), "git config diff.external '" + folder.file("external") +
                 "' && git config diff.conv.textconv '" + folder.file("conv") + "'");
  // The plain change still shows, proving the diff came from git itself and not from either
  // configured program.
  EXPECT_THAT(result_of("git.diff", json::object())["diff"].get<std::string>(),
              HasSubstr("+LINE 5"));
  EXPECT_FALSE(hook_ran());
  must(ws(), "git diff >/dev/null");  // plain git does run them
  EXPECT_TRUE(hook_ran());
}

// ---------------------------------------------------------------------------
// git.commit

std::string git_out(const std::string& dir, const std::string& command) {
  // Trailing newlines are stripped so the output compares equal to a bare value.
  std::string out = must(dir, command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(GitE2e, CommitStagesTheGivenPaths) {
  init_repo(ws());
  write_file(ws() + "/a.txt", "a");
  write_file(ws() + "/sub/b.txt", "b");
  write_file(ws() + "/c.txt", "c");
  // c.txt is left out on purpose; the closing status shows it still untracked, so only the named
  // paths were staged.
  const json result = result_of("git.commit", {{"message", "add a and b"}, {"paths", {"sub/b.txt", "a.txt"}}});
  EXPECT_EQ(result["commit"], git_out(ws(), "git rev-parse HEAD"));
  EXPECT_EQ(result["branch"], "main");
  EXPECT_EQ(result["files_changed"], 2);
  EXPECT_EQ(git_out(ws(), "git log -1 --format=%s"), "add a and b");
  EXPECT_EQ(git_out(ws(), "git status --porcelain"), "?? c.txt");
}

TEST_F(GitE2e, CommitAllAndAllowEmpty) {
  init_repo(ws());
  must(ws(), "echo x > x.txt && echo y > y.txt && git add . && git commit -q -m xy"
             " && echo 1 >> first.txt && echo 2 >> x.txt && echo 3 >> y.txt");
  // first.txt, x.txt and y.txt are all changed, so committing with all gives 3.
  EXPECT_EQ(result_of("git.commit", {{"message", "all"}, {"all", true}})["files_changed"], 3);
  EXPECT_EQ(git_out(ws(), "git status --porcelain"), "");

  // With nothing left to commit git refuses; the error carries git's stderr and no reason key.
  const json refused = run("git.commit", {{"message", "nothing"}});
  EXPECT_EQ(refused["error"]["code"], "GIT_ERROR");
  EXPECT_EQ(refused["error"]["message"], "git komutu başarısız");
  EXPECT_EQ(refused["error"]["retryable"], false);
  EXPECT_TRUE(refused["error"]["details"].contains("stderr")) << refused.dump();
  EXPECT_FALSE(refused["error"]["details"].contains("reason"));

  // allow_empty lets the same request through, with no files changed.
  const json empty = result_of("git.commit", {{"message", "empty"}, {"allow_empty", true}});
  EXPECT_EQ(empty["files_changed"], 0);
  EXPECT_EQ(git_out(ws(), "git log -1 --format=%s"), "empty");
}

TEST_F(GitE2e, CommitNeverRunsRepositoryHooks) {
  init_repo(ws());
  for (const char* hook : {"pre-commit", "prepare-commit-msg", "commit-msg", "post-commit"})
    plant_hook(ws() + "/.git/hooks", hook);
  write_file(ws() + "/a.txt", "a");
  EXPECT_EQ(result_of("git.commit", {{"message", "m"}, {"paths", {"a.txt"}}})["files_changed"], 1);
  EXPECT_FALSE(hook_ran());
  // The commit used the private empty hooks folder, left in place.
  struct stat info {};
  // lstat checks the entry itself, so a symbolic link there would not pass for the folder.
  ASSERT_EQ(::lstat(hooks_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700U);
  EXPECT_TRUE(std::filesystem::is_empty(hooks_dir()));
  must(ws(), "git commit -q --allow-empty -m plain");  // plain git does run them
  EXPECT_TRUE(hook_ran());
}

TEST_F(GitE2e, CommitOverridesAConfiguredHooksPath) {
  init_repo(ws());
  plant_hook(ws() + "/my-hooks", "pre-commit");
  // The configured path is relative to the worktree; the runtime's own hooks path still takes its
  // place.
  must(ws(), "git config core.hooksPath my-hooks");
  EXPECT_EQ(result_of("git.commit", {{"message", "m"}, {"allow_empty", true}})["files_changed"], 0);
  EXPECT_FALSE(hook_ran());
  must(ws(), "git commit -q --allow-empty -m plain");
  EXPECT_TRUE(hook_ran());
}

TEST_F(GitE2e, CommitRefusesATamperedHooksFolder) {
  init_repo(ws());
  // A file in the hooks folder before the run makes the runtime refuse it as the commit's hooks
  // folder.
  write_file(hooks_dir() + "/pre-commit", "#!/bin/sh\n");
  const json response = run("git.commit", {{"message", "m"}, {"allow_empty", true}});
  EXPECT_EQ(response["error"]["code"], "IO_ERROR");
  EXPECT_EQ(response["error"]["retryable"], true);
  EXPECT_THAT(response["error"]["message"].get<std::string>(),
              HasSubstr("boş hooks dizini oluşturulamadı: "));
  EXPECT_EQ(response["error"]["details"], json({{"reason", "hooks_dir_unavailable"}}));
  // init_repo's single commit is still the only one, so nothing was committed.
  EXPECT_EQ(git_out(ws(), "git rev-list --count HEAD"), "1");
}

TEST_F(GitE2e, CommitOfAnUnknownPathFailsWithGitsMessage) {
  init_repo(ws());
  const json response = run("git.commit", {{"message", "m"}, {"paths", {"missing.txt"}}});
  EXPECT_EQ(response["error"]["message"], "git komutu başarısız");
  // git's stderr is passed through and names the missing path.
  EXPECT_THAT(response["error"]["details"]["stderr"].get<std::string>(), HasSubstr("missing.txt"));
}

// ---------------------------------------------------------------------------
// Refusals common to the three commands.

const json kCommands[] = {
    {{"type", "git.status"}, {"params", json::object()}},
    {{"type", "git.diff"}, {"params", json::object()}},
    {{"type", "git.commit"}, {"params", {{"message", "m"}, {"allow_empty", true}}}},
};

TEST_F(GitE2e, NotARepository) {
  // The workspace exists but holds no repository, so each command is refused with git's own stderr
  // attached.
  std::filesystem::create_directories(ws());
  for (const json& command : kCommands) {
    const json error = run(command["type"], command["params"])["error"];
    EXPECT_EQ(error["code"], "GIT_ERROR") << command;
    EXPECT_EQ(error["message"], "cwd bir git deposu değil") << command;
    EXPECT_EQ(error["details"]["reason"], "not_a_repository") << command;
    EXPECT_THAT(error["details"]["stderr"].get<std::string>(), HasSubstr("not a git repository"));
  }
}

TEST_F(GitE2e, GitFolderOutsideTheWorkspace) {
  std::filesystem::create_directories(ws());
  // ws/.git is a file pointing at a git folder outside the workspace; every command refuses with
  // exactly this error and no stderr.
  must(folder.path(), "git init -q --separate-git-dir=" + folder.file("outside.git") + " ws");
  for (const json& command : kCommands) {
    const json error = run(command["type"], command["params"])["error"];
    EXPECT_EQ(error, json({{"code", "GIT_ERROR"}, {"message", "git deposu workspace dışında"},
                           {"retryable", false},
                           {"details", {{"reason", "repository_outside_workspace"}}}}))
        << command;
  }
}

TEST_F(GitE2e, GitMissingFromThePath) {
  init_repo(ws());
  for (const json& command : kCommands) {
    // PATH names a folder that does not exist, so no git can be found for any of the three
    // commands.
    const json error = run(command["type"], command["params"], {{"PATH", folder.file("no-bin")}})["error"];
    EXPECT_EQ(error, json({{"code", "GIT_ERROR"}, {"message", "git komutu bulunamadı"},
                           {"retryable", false}, {"details", {{"reason", "git_not_found"}}}}))
        << command;
  }
}

}  // namespace
}  // namespace orvex::test
