/*
 * Tests validate_workspace_root, which turns a candidate workspace root into its canonical path or
 * refuses it with an Internal, non-retryable error whose details name the reason. A root is
 * refused when it cannot be resolved, is not a directory, resolves to the file-system root, is
 * exactly the home folder, or lies at or inside a system folder. Links are followed before each
 * comparison. RootRules supplies the home and system folders for most tests, while
 * process_root_rules and the one-argument form take them from this machine and HOME. Each test
 * gets a fresh temporary tree built in SetUp.
 */
#include "workspace/workspace_root.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using testing::TempTree;

// ASSERT ends the helper when a value is present; the streamed *result is evaluated only on that
// failure, so it never reads a missing value.
void expect_root_error(const protocol::Result<std::string>& result, const std::string& reason,
                       const std::string& message) {
  ASSERT_FALSE(result.has_value()) << *result;
  EXPECT_EQ(result.error().code, protocol::ErrorCode::Internal);
  EXPECT_FALSE(result.error().retryable);
  EXPECT_EQ(result.error().message, message);
  EXPECT_EQ(result.error().details, (protocol::Json{{"reason", reason}}));
}

// A tree with a home folder, a fake system folder and links to both.
class WorkspaceRootTest : public ::testing::Test {
 protected:
  // sys/win2 and sys/Win sit beside the system folder sys/win to show that neither a shared name
  // prefix nor a case-only difference counts as being inside it.
  void SetUp() override {
    tree.dir("home/user/project");
    tree.dir("sys/win/sub");
    tree.dir("sys/win2");
    tree.dir("sys/Win");
    tree.file("plain.txt");
    tree.link("home_link", tree.path("home/user"));
    // A relative target resolves from the link's own folder, the tree root, so sys_link leads to
    // sys/win.
    tree.link("sys_link", "sys/win");
    // Points at the file-system root, so a link to it must be refused like "/" itself.
    tree.link("root_link", "/");
    rules.home = tree.path("home/user");
    // The rules name the system folder through a link; canonical forms count.
    rules.system_dirs = {tree.path("missing_sys"), tree.path("sys_link")};
  }

  TempTree tree;
  RootRules rules;
};

// Accepted roots come back canonical: trailing slash, "." and ".." segments removed and links
// resolved.
TEST_F(WorkspaceRootTest, AcceptedRootsGiveTheirCanonicalForm) {
  struct Case {
    std::string root;
    std::string canonical;
  };
  const std::vector<Case> cases = {
      {tree.path("home/user/project"), tree.path("home/user/project")},
      {tree.path("home/user/project/"), tree.path("home/user/project")},
      {tree.path("home/user/../user/./project"), tree.path("home/user/project")},
      {tree.path("home_link/project"), tree.path("home/user/project")},
      {tree.path("home"), tree.path("home")},  // a parent of home is no home
      {tree.path("sys/win2"), tree.path("sys/win2")},  // shares only a name prefix
      {tree.path("sys/Win"), tree.path("sys/Win")},    // names compare case-sensitively
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    const auto root = validate_workspace_root(c.root, rules);
    ASSERT_TRUE(root.has_value()) << root.error().message;
    EXPECT_EQ(*root, c.canonical);
  }
}

// Unresolvable paths carry the system error text and number, e.g. 20 when the path runs through a
// plain file; a folder below a system folder is refused while one below home is not, and the
// system-folder message quotes the canonical path, so sys_link/sub is reported as sys/win/sub.
TEST_F(WorkspaceRootTest, RefusedRootsGiveTheirReasonInRuleOrder) {
  struct Case {
    std::string root;
    std::string reason;
    std::string message;
  };
  const std::string missing = tree.path("missing");
  const std::vector<Case> cases = {
      {missing, "workspace_root_unavailable",
       "workspace kökü kullanılamıyor (" + missing + "): No such file or directory (os error 2)"},
      {tree.path("plain.txt/x"), "workspace_root_unavailable",
       "workspace kökü kullanılamıyor (" + tree.path("plain.txt/x") +
           "): Not a directory (os error 20)"},
      {"", "workspace_root_unavailable",
       "workspace kökü kullanılamıyor (): No such file or directory (os error 2)"},
      {tree.path("plain.txt"), "workspace_root_not_a_directory",
       "workspace kökü bir dizin değil: " + tree.path("plain.txt")},
      {"/", "workspace_root_is_filesystem_root", "dosya sistemi kökü workspace olamaz"},
      {tree.path("root_link"), "workspace_root_is_filesystem_root",
       "dosya sistemi kökü workspace olamaz"},
      {tree.path("home/user"), "workspace_root_is_home", "kullanıcının ana dizini workspace olamaz"},
      {tree.path("home_link"), "workspace_root_is_home", "kullanıcının ana dizini workspace olamaz"},
      {tree.path("sys/win"), "workspace_root_is_system_dir",
       "sistem dizini workspace olamaz: " + tree.path("sys/win")},
      {tree.path("sys_link/sub"), "workspace_root_is_system_dir",
       "sistem dizini workspace olamaz: " + tree.path("sys/win/sub")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    expect_root_error(validate_workspace_root(c.root, rules), c.reason, c.message);
  }
}

// A home that is unset, empty or cannot be resolved switches the home rule off, so the home folder
// itself is then accepted.
TEST_F(WorkspaceRootTest, UnsetOrUnresolvableHomeIsNotChecked) {
  const std::string home = tree.path("home/user");
  for (std::optional<std::string> value :
       {std::optional<std::string>{}, std::optional<std::string>{""},
        std::optional<std::string>{tree.path("nowhere")}}) {
    rules.home = value;
    const auto root = validate_workspace_root(home, rules);
    ASSERT_TRUE(root.has_value()) << root.error().message;
    EXPECT_EQ(*root, home);
  }
}

// The real system folders of this machine, where /bin may be a link into /usr.
TEST_F(WorkspaceRootTest, ProcessRulesRefuseSystemFoldersAndLinksIntoThem) {
  // Expected messages use std::filesystem::canonical because /bin, /proc/self and the tree's link
  // resolve to other paths, and the error quotes the resolved one.
  const RootRules process = process_root_rules();
  tree.link("usr_lib_link", "/usr/lib");
  for (const std::string& root :
       {std::string("/usr"), std::string("/usr/share"), std::string("/etc"), std::string("/bin"),
        std::string("/proc/self"), tree.path("usr_lib_link")}) {
    SCOPED_TRACE(root);
    const std::string canonical = std::filesystem::canonical(root).string();
    expect_root_error(validate_workspace_root(root, process), "workspace_root_is_system_dir",
                      "sistem dizini workspace olamaz: " + canonical);
  }
  // The temporary tree is expected to lie outside every system folder of this machine.
  EXPECT_TRUE(validate_workspace_root(tree.path("home"), process).has_value());
}

// HOME points to a link, so the refusal shows HOME is resolved before comparing; HOME is restored
// before any assertion can return early.
TEST_F(WorkspaceRootTest, SingleArgumentFormReadsHomeFromTheEnvironment) {
  const char* saved = std::getenv("HOME");
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("HOME", tree.path("home_link").c_str(), 1);
  const auto refused = validate_workspace_root(tree.path("home/user"));
  const auto accepted = validate_workspace_root(tree.path("home/user/project"));
  if (old) ::setenv("HOME", old->c_str(), 1); else ::unsetenv("HOME");

  expect_root_error(refused, "workspace_root_is_home", "kullanıcının ana dizini workspace olamaz");
  EXPECT_TRUE(accepted.has_value());
}

}  // namespace
}  // namespace orvex::runtime
