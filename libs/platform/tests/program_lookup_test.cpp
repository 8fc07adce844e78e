// The lookup of a bare program name, and the children it starts: the
// absolute entries of PATH in their order, never the working folder, the
// system folders only when PATH is unset or empty.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/child_process.hpp"
#include "platform/program_lookup.hpp"
#include "child_test_support.hpp"
#include "temp_tree.hpp"

namespace orvex::platform {
namespace {

using testing::TempTree;

// A folder holding `true`, a fake that prints "fake", and a `plain` file
// that may not be executed.
struct FakeBin {
  TempTree tree;
  std::string bin = tree.dir("bin");

  FakeBin() {
    ::chmod(tree.file("bin/true", "#!/bin/sh\necho fake\n").c_str(), 0755);
    ::chmod(tree.file("bin/plain", "#!/bin/sh\n").c_str(), 0644);
    ::chmod(tree.file("true", "#!/bin/sh\necho from-cwd\n").c_str(), 0755);
  }
};

TEST(FindProgram, TakesTheAbsoluteEntriesOfPathInOrder) {
  FakeBin fake;
  struct Case {
    std::string name;
    std::optional<std::string> path_variable;
    std::optional<std::string> found;  // none: not found
  };
  const Case cases[] = {
      {"true", fake.bin + ":/usr/bin", fake.bin + "/true"},
      {"true", "/usr/bin:" + fake.bin, "/usr/bin/true"},
      {"true", "/nowhere:" + fake.bin + "/:/usr/bin", fake.bin + "/true"},
      // Relative and empty entries are skipped; so is the working folder.
      {"true", ".::bin:" + fake.bin, fake.bin + "/true"},
      {"true", ".:bin:", std::nullopt},
      // A PATH without the program finds nothing, even in the system folders.
      {"env", fake.bin, std::nullopt},
      // Unset or empty: the system folders.
      {"env", std::nullopt, "/usr/bin/env"},
      {"env", "", "/usr/bin/env"},
      {"", "/usr/bin", std::nullopt},
      {"bin/true", fake.tree.base(), std::nullopt},
  };
  testing::ScopedCwd cwd(fake.tree.base());
  for (const Case& c : cases) {
    const auto found = find_program(c.name, c.path_variable);
    const std::string label = c.name + " in " + c.path_variable.value_or("(unset)");
    if (c.found) {
      ASSERT_TRUE(found.has_value()) << label;
      EXPECT_EQ(*found, *c.found) << label;
    } else {
      ASSERT_FALSE(found.has_value()) << label;
      EXPECT_EQ(found.error(), ENOENT) << label;
    }
  }
}

TEST(FindProgram, FileThatMayNotRunIsEaccesUnlessAnotherRuns) {
  FakeBin fake;
  EXPECT_EQ(find_program("plain", fake.bin).error(), EACCES);
  ::chmod(fake.tree.file("later/plain", "#!/bin/sh\n").c_str(), 0755);
  EXPECT_EQ(find_program("plain", fake.bin + ":" + fake.tree.path("later")).value(),
            fake.tree.path("later/plain"));
}

// The child runs the program the lookup found in the PATH of its own
// environment.
TEST(FindProgram, ChildRunsWhatThePathOfItsEnvironmentNames) {
  FakeBin fake;
  struct Case {
    std::optional<std::string> path_variable;
    std::string output;
  };
  const Case cases[] = {
      {fake.bin + ":/usr/bin", "fake\n"},
      {".:/usr/bin", ""},
      {":/usr/bin", ""},
      {std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (c.path_variable) env.emplace_back("PATH", *c.path_variable);
    auto child = spawn_child({"true", {}, fake.tree.base(), env});
    ASSERT_TRUE(child.has_value()) << c.path_variable.value_or("(unset)");
    EXPECT_EQ(testing::read_fd_to_end(child->take_stdout().get()), c.output)
        << c.path_variable.value_or("(unset)");
    EXPECT_EQ(child->wait()->exit_code, 0);
  }
}

}  // namespace
}  // namespace orvex::platform
