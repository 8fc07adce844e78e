// The private empty hooks folder: where it is made, with which mode, and the
// checks that refuse a folder someone could have tampered with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "git_test_support.hpp"
#include "commands/git/git_hooks.hpp"

namespace orvex::runtime {
namespace {

using git_testing::TempFolder;
using ::testing::StartsWith;

// Fake environment read by test_env; each test or SetUp replaces it whole, so no variables carry
// over from one test to the next.
std::map<std::string, std::string> g_env;

// Passed to the code under test in place of the process environment: an absent key gives nullopt,
// while a key set to "" gives an empty string, so the cases can tell an empty variable from a
// missing one.
std::optional<std::string> test_env(const char* name) {
  auto it = g_env.find(name);
  if (it == g_env.end()) return std::nullopt;
  return it->second;
}

// lstat reports a symlink's own mode rather than its target's, and the mask keeps only permission
// bits; a missing path gives 0, which never matches 0700.
unsigned mode_of(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST(GitHooksBase, ChoiceFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> base;
  };
  // A variable is used only when it is absolute: a relative XDG_RUNTIME_DIR falls through to
  // XDG_CACHE_HOME, a relative cache folder falls through to HOME plus "/.cache", a trailing slash
  // on HOME still yields "/h/.cache", and a relative or absent HOME leaves no base.
  const Case cases[] = {
      {{{"XDG_RUNTIME_DIR", "/run/u"}, {"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}}, "/run/u"},
      {{{"XDG_RUNTIME_DIR", "run/u"}, {"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}}, "/c"},
      {{{"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", "c"}, {"HOME", "/h"}}, "/h/.cache"},
      {{{"HOME", "/h/"}}, "/h/.cache"},
      {{{"HOME", "h"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    g_env = c.env;
    EXPECT_EQ(hooks_base_dir(test_env), c.base);
  }
}

class HooksDir : public ::testing::Test {
 protected:
  // run/user does not exist yet, so empty_hooks_dir has to create every level from run down to
  // empty-hooks.
  void SetUp() override { g_env = {{"XDG_RUNTIME_DIR", folder.file("run/user")}}; }

  std::string own() const { return folder.file("run/user/orvex-runtime"); }
  std::string hooks() const { return own() + "/empty-hooks"; }

  // Every refusal is expected to carry the same retryable IoError, message prefix and reason; an
  // ASSERT failure here returns only from this helper, not from the calling test.
  void expect_refused(const std::string& why) const {
    auto made = empty_hooks_dir(test_env);
    ASSERT_FALSE(made.has_value()) << why;
    EXPECT_EQ(made.error().code, protocol::ErrorCode::IoError) << why;
    EXPECT_TRUE(made.error().retryable) << why;
    EXPECT_THAT(made.error().message, StartsWith("boş hooks dizini oluşturulamadı: ")) << why;
    EXPECT_EQ(made.error().details, protocol::Json({{"reason", "hooks_dir_unavailable"}})) << why;
  }

  TempFolder folder;
};

TEST_F(HooksDir, MadePrivateAndReused) {
  auto made = empty_hooks_dir(test_env);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_EQ(*made, hooks());
  // The intermediate run and run/user levels are held to 0700 as well, not only the two folders
  // named for the runtime.
  for (const std::string& level : {folder.file("run"), folder.file("run/user"), own(), hooks()})
    EXPECT_EQ(mode_of(level), 0700U) << level;
  // A second call on the existing, untouched folder gives back the same path instead of failing.
  auto again = empty_hooks_dir(test_env);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *made);
}

TEST_F(HooksDir, TamperedFoldersAreRefused) {
  ASSERT_TRUE(empty_hooks_dir(test_env).has_value());

  // Each fault is undone before the next one is planted, so every expect_refused sees exactly one
  // problem.
  git_testing::write_file(hooks() + "/pre-commit", "#!/bin/sh\n");
  expect_refused("a planted hook");
  std::filesystem::remove(hooks() + "/pre-commit");

  ::chmod(hooks().c_str(), 0770);
  expect_refused("a group-writable hooks folder");
  ::chmod(hooks().c_str(), 0700);

  ::chmod(own().c_str(), 0755);
  expect_refused("a readable parent");
  ::chmod(own().c_str(), 0700);

  std::filesystem::remove(hooks());
  std::filesystem::create_directories(folder.file("other"));
  // A symlink to a real directory where the hooks folder was.
  std::filesystem::create_directory_symlink(folder.file("other"), hooks());
  expect_refused("a link in place of the hooks folder");
  std::filesystem::remove(hooks());

  // Removing own() succeeds only because the hooks folder inside it was already removed above.
  std::filesystem::remove(own());
  git_testing::write_file(own(), "");
  expect_refused("a file in place of our folder");
}

TEST_F(HooksDir, ForeignOwnerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  ASSERT_TRUE(empty_hooks_dir(test_env).has_value());
  // Hands the folder to uid and gid 65534, which only root may do.
  ASSERT_EQ(::chown(hooks().c_str(), 65534, 65534), 0);
  expect_refused("a hooks folder of another user");
}

TEST_F(HooksDir, NoBaseFolder) {
  // With no variables at all there is no base, and the refusal has the same shape as a tampered
  // folder.
  g_env = {};
  expect_refused("no base folder in the environment");
}

}  // namespace
}  // namespace orvex::runtime
