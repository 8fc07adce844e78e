// The episode draft over real folders: what the walk takes and leaves,
// ordering and limits, the run's own file, and credentials never read.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>

#include "cloud/learning/draft_priority.hpp"
#include "cloud/learning/episode_draft.hpp"
#include "draft_fixture.hpp"
#include "protocol/json.hpp"

namespace orvex::client::cloud {
namespace {

using testing::DraftWorkspace;
using testing::TempFolder;

class EpisodeDraftTest : public ::testing::Test {
 protected:
  EpisodeDraft draft(const DraftLimits& limits = {}) {
    auto built = build_episode_draft(inputs, limits);
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error());
    return built ? *built : EpisodeDraft{};
  }
  static std::vector<std::string> paths(const EpisodeDraft& d) {
    std::vector<std::string> out;
    for (const auto& artifact : d.artifacts) out.push_back(artifact.path);
    return out;
  }
  static bool has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  }

  DraftWorkspace ws;
  DraftInputs inputs{ws.root.path(), {}, std::nullopt, std::nullopt};
};

TEST_F(EpisodeDraftTest, HostileWorkspaceGivesNoSecretNoLinkAndNoSpecialFile) {
  TempFolder outside;
  testing::write_file(outside.file("stolen.py"), "print('outside')\n");
  ws.file("README.md", "# demo\n");
  ws.file("src/main.py", "API_KEY=abcdef123456\nprint(1)\n");
  ws.file(".env", "SECRET=hunter2\n");
  ws.file("deploy/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nxx\n");
  ws.file("certs/server.PEM", "x");
  ws.file(".npmrc", "//registry/:_authToken=abc\n");
  ws.fifo("pipe.py");
  ws.link("outside_dir", outside.path());
  ws.link("linked.py", outside.file("stolen.py"));
  ws.link("inside_dir", ws.root.file("src"));
  ws.file("node_modules/lib/index.ts", "x");
  ws.file(".github/ci.yml", "x");
  {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = ws.root.file("sock.py");
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  inputs.file_path = ".env";

  const EpisodeDraft d = draft();
  EXPECT_EQ(d.tree, (std::vector<std::string>{".env", ".npmrc", "README.md", "certs/server.PEM", "deploy/id_ed25519",
                                              "src/main.py"}));
  EXPECT_EQ(paths(d), (std::vector<std::string>{"README.md", "src/main.py"}));
  EXPECT_EQ(d.artifacts[1].content, "API_KEY=<redacted>\nprint(1)\n");
  EXPECT_EQ(d.outcome, "Workspace’te 6 yol; 2 dosya içeriği taslakta.");
}

TEST_F(EpisodeDraftTest, CandidatesSortByPriorityThenBytes) {
  for (const char* name : {"b.py", "a.py", "Z.py", "README.md", "docs/readme.md", "index.html", "src/domain.rs",
                           "app/lib/main.dart"}) {
    ws.file(name);
  }
  EXPECT_EQ(paths(draft()), (std::vector<std::string>{"README.md", "app/lib/main.dart", "src/domain.rs", "Z.py",
                                                       "a.py", "b.py", "docs/readme.md", "index.html"}));
}

TEST(DraftPriorityTest, KeyFileTable) {
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"README.md", 0},   {"main.py", 0},       {"package.json", 0},  {"Cargo.toml", 0},   {"lib/main.dart", 0},
      {"main.rs", 1},     {"main.dart", 1},     {"src/main.py", 1},   {"src/domain.rs", 1}, {"app/lib/main.dart", 1},
      {"src/util.ts", 2}, {"x.PY", 2},          {"docs/readme.md", 5}, {"index.html", 5},   {"main.pyc", 5},
  };
  for (const auto& [path, priority] : cases) EXPECT_EQ(draft_priority(path), priority) << path;
  EXPECT_TRUE(is_draft_skipped_folder("node_modules"));
  EXPECT_TRUE(is_draft_skipped_folder(".cache"));
  EXPECT_FALSE(is_draft_skipped_folder("Node_Modules"));
  EXPECT_FALSE(is_draft_skipped_folder("Build"));
}

TEST_F(EpisodeDraftTest, TreeHoldsTheFirstEightyFilesAndArtifactsAtMostTwentyFour) {
  for (int i = 0; i < 100; ++i) ws.file("f" + std::to_string(1000 + i) + ".py");
  inputs.file_path = " notes/run.txt ";
  ws.file("notes/run.txt", "the run's file");
  const EpisodeDraft d = draft();
  EXPECT_EQ(d.tree.size(), 80u);
  EXPECT_TRUE(std::is_sorted(d.tree.begin(), d.tree.end()));
  ASSERT_EQ(d.artifacts.size(), 24u);
  EXPECT_EQ(d.artifacts[0].path, "notes/run.txt");
  EXPECT_EQ(d.artifacts[1].path, "f1000.py");
  EXPECT_EQ(d.outcome, "Workspace’te 80 yol; 24 dosya içeriği taslakta.");
}

TEST_F(EpisodeDraftTest, RunFileIsTakenOnlyInsideAndOnlyOnce) {
  TempFolder outside;
  testing::write_file(outside.file("notes.txt"), "outside");
  ws.file("src/main.rs", "fn main() {}");
  ws.link("escape/notes.txt", outside.file("notes.txt"));
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"src/main.rs", {"src/main.rs"}},
      {"src\\main.rs", {"src/main.rs"}},  // the same file, named with the other separator
      {"..\\notes.txt", {"src/main.rs"}},
      {"src/../../x", {"src/main.rs"}},
      {outside.file("notes.txt"), {"src/main.rs"}},
      {"C:\\data\\x.txt", {"src/main.rs"}},
      {"\\\\server\\share\\x", {"src/main.rs"}},
      {"escape/notes.txt", {"src/main.rs"}},
      {"missing.txt", {"src/main.rs"}},
  };
  for (const auto& [file_path, expected] : cases) {
    inputs.file_path = file_path;
    EXPECT_EQ(paths(draft()), expected) << file_path;
  }
}

TEST_F(EpisodeDraftTest, ArtifactTextRules) {
  ws.file("a_ascii.txt", std::string(5000, 'a'));
  std::string two_byte;
  for (int i = 0; i < 3000; ++i) two_byte += "ş";
  ws.file("b_two_byte.txt", two_byte);
  ws.file("c_zero.txt", std::string("a\0b", 3));
  ws.file("d_invalid.txt", "ok\xC3(");
  ws.file("e_empty.txt", "");
  ws.file("f_big.txt", std::string(2 << 20, 'x'));
  const EpisodeDraft d = draft();
  ASSERT_EQ(paths(d), (std::vector<std::string>{"a_ascii.txt", "b_two_byte.txt", "e_empty.txt"}));
  EXPECT_EQ(d.artifacts[0].content, std::string(4000, 'a'));
  EXPECT_EQ(d.artifacts[1].content, two_byte);
  EXPECT_EQ(d.artifacts[2].content, "");
  EXPECT_EQ(d.tree.size(), 6u);  // unreadable files are still listed
}

TEST_F(EpisodeDraftTest, OutcomeWithoutFilesComesFromTheTask) {
  ws.file("node_modules/x.js");
  ws.file(".git/config");
  ws.file("target/out.bin");
  EXPECT_EQ(draft().outcome, "Görev tamamlandı.");
  inputs.task_message = "  Fix the login form ";
  EXPECT_EQ(draft().outcome, "Görev tamamlandı: Fix the login form");
  std::string long_task;
  for (int i = 0; i < 300; ++i) long_task += "ğ";
  inputs.task_message = long_task;
  std::string expected = "Görev tamamlandı: ";
  for (int i = 0; i < 120; ++i) expected += "ğ";
  EXPECT_EQ(draft().outcome, expected);
}

TEST_F(EpisodeDraftTest, WalkIsBoundedInEntriesAndDepth) {
  for (int i = 0; i < 50; ++i) ws.file("many/f" + std::to_string(i) + ".txt");
  DraftLimits few;
  few.walk.max_entries = 10;
  EXPECT_LE(draft(few).tree.size(), 10u);

  std::string deep = "d";
  for (int i = 0; i < 80; ++i) deep += "/d";
  ws.file(deep + "/deep.txt");
  ws.file("top.txt");
  DraftLimits shallow;
  shallow.walk.max_depth = 10;
  const EpisodeDraft d = draft(shallow);
  EXPECT_TRUE(std::find(d.tree.begin(), d.tree.end(), "top.txt") != d.tree.end());
  for (const auto& path : d.tree) EXPECT_EQ(path.find("deep.txt"), std::string::npos);
}

TEST_F(EpisodeDraftTest, DraftJsonKeepsItsMemberOrder) {
  ws.file("README.md", "hi");
  inputs.steps = {{7, "plan", "oldu"}};
  const std::string json = episode_draft_json(draft());
  EXPECT_EQ(json, R"({"steps":[{"sira":7,"ad":"plan","durum":"oldu"}],"artifacts":[{"path":"README.md","content":"hi"}],)"
                  R"("tree":["README.md"],"outcome":"Workspace’te 1 yol; 1 dosya içeriği taslakta."})");
}

TEST_F(EpisodeDraftTest, FailuresOfTheWorkspaceItself) {
  inputs.workspace_path.reset();
  auto none = build_episode_draft(inputs);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "workspace required");
  inputs.workspace_path = ws.root.file("gone");
  auto gone = build_episode_draft(inputs);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "No such file or directory");
}

TEST_F(EpisodeDraftTest, UnlistableFolderIsPassedOver) {
  ws.file("ok.txt");
  ws.file("locked/inner.txt");
  ASSERT_EQ(::chmod(ws.root.file("locked").c_str(), 0), 0);
  // Root reads it anyway; either way the draft succeeds and keeps ok.txt.
  const EpisodeDraft d = draft();
  EXPECT_TRUE(std::find(d.tree.begin(), d.tree.end(), "ok.txt") != d.tree.end());
  ::chmod(ws.root.file("locked").c_str(), 0700);
}

}  // namespace
}  // namespace orvex::client::cloud
