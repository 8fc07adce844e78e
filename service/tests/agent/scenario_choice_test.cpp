/*
 * Tests how a run's message selects a scenario: which names is_safe_name accepts, how
 * scenario_request reads the first word or a scenario: prefix, how read_scenario_file refuses
 * anything but a regular file directly in the folder, and the order in which choose_scenario tries
 * a file, a built-in and then a default. Each test builds its own temporary folders, removed when
 * they go out of scope.
 */
#include "scenario_choice.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scenario_file.hpp"
#include "scenario_name.hpp"

namespace orvex::service {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A fresh directory under the system temp path, created by mkdtemp from the XXXXXX pattern and
// removed recursively on destruction.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvex-scenarios-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next call reads it.
  void put(const std::string& name, const std::string& text) const { std::ofstream(path_ / name) << text; }

 private:
  fs::path path_;
};

const std::string kOneSet = R"({"steps": [{"step": "set", "result_summary": "from file"}]})";

TEST(ScenarioName, SafeNamesOnly) {
  // The long accepted name is one character shorter than the last rejected one, so together they
  // pin the length limit.
  for (const char* name : {"demo", "a", "A-b_9", "x123456789012345678901234567890123456789012345678901234567890abc"}) {
    EXPECT_TRUE(is_safe_name(name)) << name;
  }
  // Rejected: empty, dot names, separators of either kind, an extension, a leading dot, a space,
  // non-ASCII and a trailing newline.
  for (const char* name : {"", "..", ".", "a/b", "../etc/passwd", "a.json", ".hidden", "a b", "a\\b", "ä", "a\n",
                           "x123456789012345678901234567890123456789012345678901234567890abcd"}) {
    EXPECT_FALSE(is_safe_name(name)) << name;
  }
}

TEST(ScenarioName, FirstWordOfTheMessage) {
  struct Case {
    std::string message;
    std::string name;
    bool explicit_choice;
  };
  // A bare first word is taken only when it passes the name check, with explicit_choice false; a
  // scenario: prefix sets explicit_choice even when the rest is refused, so scenario:../secret
  // yields an empty name. Leading spaces and tabs are skipped.
  const Case cases[] = {
      {"demo", "demo", false},
      {"  batch please write three files", "batch", false},
      {"\tscenario:deny now", "deny", true},
      {"scenario:../secret", "", true},
      {"scenario:", "", true},
      {"fix the bug", "fix", false},
      {"../secret read it", "", false},
      {"README.md", "", false},
      {"", "", false},
      {"   ", "", false},
  };
  for (const Case& c : cases) {
    const ScenarioRequest request = scenario_request(c.message);
    EXPECT_EQ(request.name, c.name) << c.message;
    EXPECT_EQ(request.explicit_choice, c.explicit_choice) << c.message;
  }
}

TEST(ScenarioFile, NeverLeavesTheFolder) {
  TempFolder outside;
  outside.put("secret.json", kOneSet);
  TempFolder folder;
  fs::create_directory(folder.path() / "sub");
  fs::create_symlink(outside.path() / "secret.json", folder.path() / "link.json");
  ::mkfifo((folder.path() / "fifo.json").c_str(), 0600);
  fs::create_directory(folder.path() / "dir.json");

  // Each escape yields a present result holding no text, just as a missing file does, rather than
  // an error.
  const std::string escapes[] = {"../" + outside.path().filename().string() + "/secret", "sub/../link", "", "."};
  for (const std::string& name : escapes) {
    const auto text = read_scenario_file(folder.path(), name);
    ASSERT_TRUE(text.has_value()) << name;
    EXPECT_FALSE(text->has_value()) << name;
  }
  EXPECT_FALSE(read_scenario_file(folder.path(), "missing")->has_value());
  // A symlink in the folder is refused with an error naming link.json even though its target is a
  // valid scenario.
  EXPECT_THAT(read_scenario_file(folder.path(), "link").error(), HasSubstr("link.json"));
  EXPECT_THAT(read_scenario_file(folder.path(), "fifo").error(), HasSubstr("not a regular file"));
  EXPECT_THAT(read_scenario_file(folder.path(), "dir").error(), HasSubstr("not a regular file"));

  // 2 << 20 is 2,097,152 bytes, above the size limit.
  folder.put("big.json", std::string(2 << 20, ' '));
  EXPECT_THAT(read_scenario_file(folder.path(), "big").error(), HasSubstr("larger than"));
  folder.put("ok.json", kOneSet);
  // An accepted file comes back byte for byte.
  EXPECT_EQ(read_scenario_file(folder.path(), "ok").value(), kOneSet);
}

RunStart run_with(const std::string& message, std::optional<std::string> start_action = std::nullopt) {
  return RunStart{"run-1", "client-1", "ws-1", message, std::move(start_action)};
}

std::string summary_of(const ChosenScenario& chosen) {
  // Reads the first step as a SetStep; std::get throws if it is another kind.
  return std::get<SetStep>(chosen.scenario.steps.at(0)).change.fields.value("result_summary", std::string());
}

TEST(ScenarioChoice, FileThenBuiltinThenDefault) {
  TempFolder folder;
  folder.put("demo.json", kOneSet);
  folder.put("mine.json", kOneSet);
  folder.put("broken.json", R"({"steps": [{"step": "fly"}]})");

  // A name that is not built in is found only through the folder.
  const auto mine = choose_scenario(run_with("mine"), folder.path());
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ(mine->name, "mine");
  // A file of a built-in's name replaces the built-in.
  EXPECT_EQ(summary_of(choose_scenario(run_with("scenario:demo"), folder.path()).value()), "from file");
  // No batch.json exists, so the built-in batch is used.
  EXPECT_EQ(choose_scenario(run_with("batch now"), folder.path())->name, "batch");
  EXPECT_EQ(choose_scenario(run_with("deny"), std::nullopt)->name, "deny");

  struct Case {
    std::string message;
    std::optional<std::string> start_action;
    std::string name;
  };
  // Without a usable name, start_action ask_task picks ask and anything else picks demo; ../mine
  // is not a valid word, so it falls back instead of reading mine.json.
  const Case defaults[] = {
      {"explain the code", "ask_task", "ask"},
      {"explain the code", "agent_task", "demo"},
      {"explain the code", std::nullopt, "demo"},
      {"../mine", std::nullopt, "demo"},
  };
  for (const Case& c : defaults) {
    EXPECT_EQ(choose_scenario(run_with(c.message, c.start_action), std::nullopt)->name, c.name) << c.message;
  }

  const auto broken = choose_scenario(run_with("broken"), folder.path());
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().stop_reason, "invalid_scenario");
  // An invalid file fails the choice instead of falling back, and the error counts steps from 1
  // and names the step's kind.
  EXPECT_THAT(broken.error().summary, HasSubstr("step 1 (fly): unknown step kind"));

  // An explicit choice never falls back: a missing name, a refused name and an empty name all give
  // unknown_scenario.
  for (const char* message : {"scenario:nothing", "scenario:../mine", "scenario:"}) {
    const auto refused = choose_scenario(run_with(message), folder.path());
    ASSERT_FALSE(refused.has_value()) << message;
    EXPECT_EQ(refused.error().stop_reason, "unknown_scenario") << message;
  }
}

}  // namespace
}  // namespace orvex::service
