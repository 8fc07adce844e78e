// Reading one workspace file for a candidate: the path rules first, then
// the file system's answer.
#include <gtest/gtest.h>

#include "cloud/learning/candidate_file.hpp"
#include "draft_fixture.hpp"

namespace orvex::client::cloud {
namespace {

using testing::DraftWorkspace;
using testing::TempFolder;

class CandidateFileTest : public ::testing::Test {
 protected:
  CandidateFileTest() {
    ws.file("src/app.py", "print('hi')\n");
    ws.file("bad.txt", "ok\xC3(");
    testing::write_file(outside.file("secret.txt"), "outside");
    ws.link("src/escape.txt", outside.file("secret.txt"));
    ws.link("src/alias.py", "app.py");
    ws.fifo("pipe");
    state.lock()->workspace_path = ws.root.path();
  }

  std::expected<std::string, std::string> read(const std::string& path) { return read_candidate_file(state, path); }

  DraftWorkspace ws;
  TempFolder outside;
  AppState state;
};

TEST_F(CandidateFileTest, ReadsAFileInside) {
  EXPECT_EQ(read("  src/app.py \n"), "print('hi')\n");
  EXPECT_EQ(read("src\\app.py"), "print('hi')\n");
  EXPECT_EQ(read("src/alias.py"), "print('hi')\n");  // a link that stays inside
}

TEST_F(CandidateFileTest, RefusalsInOrder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   ", "candidate file path is empty"},
      {"..\\notes.txt", std::string(kCandidatePathOutside)},
      {"src/../../x", std::string(kCandidatePathOutside)},
      {"src/../a.txt", std::string(kCandidatePathOutside)},
      {"C:\\data\\x.txt", std::string(kCandidatePathOutside)},
      {"/etc/passwd", std::string(kCandidatePathOutside)},
      {"\\\\server\\share", std::string(kCandidatePathOutside)},
      {std::string("src/app.py\0/../../x", 19), std::string(kCandidatePathOutside)},
      {std::string("..\0x/app.py", 11), std::string(kCandidatePathOutside)},
      {"src/escape.txt", std::string(kCandidatePathOutside)},
      {"src", "candidate file path is not a file"},
      {"pipe", "candidate file path is not a file"},
      {"missing.txt", "No such file or directory"},
      {"bad.txt", "stream did not contain valid UTF-8"},
  };
  for (const auto& [path, error] : cases) {
    auto answer = read(path);
    ASSERT_FALSE(answer.has_value()) << path;
    EXPECT_EQ(answer.error(), error) << path;
  }
}

TEST_F(CandidateFileTest, PathRulesComeBeforeTheWorkspace) {
  state.lock()->workspace_path.reset();
  EXPECT_EQ(read("../x").error(), kCandidatePathOutside);
  EXPECT_EQ(read("src/app.py").error(), "workspace required");
}

TEST_F(CandidateFileTest, SizeIsBounded) {
  ws.file("big.txt", std::string(2048, 'x'));
  auto answer = read_candidate_file(state, "big.txt", CandidateFileLimits{1024});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "file too large");
}

}  // namespace
}  // namespace orvex::client::cloud
