// The overrides for the program settings of a repository's configuration:
// the listing read back, which keys count, and which values undo the
// repository's choice while keeping the user's own.
#include <gtest/gtest.h>

#include "commands/git/git_config_guard.hpp"

namespace orvex::runtime {
namespace {

using Overrides = std::vector<GitOverride>;

// Records are scope NUL key, then a newline and the value up to the next NUL; a key with no
// newline gets an empty value, a value may hold newlines, and a last record cut off before its NUL
// is dropped, as "local\0cut" is here.
TEST(GitConfigListing, ReadsScopeKeyAndValue) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs in the string; a plain literal would stop at the first
  // one.
  const std::string text = "global\0user.name\nA B\0local\0filter.a=b.clean\ntouch x; cat\0"
                           "local\0core.bare\0worktree\0diff.x.textconv\nline1\nline2\0local\0cut"s;
  EXPECT_EQ(parse_config_listing(text),
            (std::vector<GitSetting>{{"global", "user.name", "A B"},
                                     {"local", "filter.a=b.clean", "touch x; cat"},
                                     {"local", "core.bare", ""},
                                     {"worktree", "diff.x.textconv", "line1\nline2"}}));
  EXPECT_TRUE(parse_config_listing("").empty());
}

// Only keys naming a program get a value, the one that turns it off or points at the stock
// program; filter keys need a driver name, which may itself hold dots, and the whole key must
// match, so core.x.sshcommand and filter.clean get none.
TEST(GitConfigKeys, WhichKeysNameAProgram) {
  struct Case {
    const char* key;
    std::optional<std::string_view> neutral;
  };
  const Case cases[] = {
      {"filter.lfs.clean", ""},
      {"filter.a.b.smudge", ""},
      {"filter.x.process", ""},
      {"filter.x.required", "false"},
      {"filter.clean", std::nullopt},
      {"core.sshcommand", "ssh"},
      {"core.x.sshcommand", std::nullopt},
      {"core.askpass", ""},
      {"core.editor", ":"},
      {"sequence.editor", ":"},
      {"gpg.program", "gpg"},
      {"gpg.openpgp.program", "gpg"},
      {"gpg.x509.program", "gpgsm"},
      {"gpg.ssh.program", "ssh-keygen"},
      {"gpg.ssh.defaultkeycommand", ""},
      {"gpg.other.program", std::nullopt},
      {"credential.helper", ""},
      {"credential.https://example.com.helper", ""},
      {"diff.external", ""},
      {"diff.x.command", ""},
      {"diff.x.textconv", ""},
      {"merge.x.driver", ""},
      {"remote.origin.uploadpack", "git-upload-pack"},
      {"remote.origin.receivepack", "git-receive-pack"},
      {"core.hookspath", std::nullopt},  // every run sets it itself
      {"user.name", std::nullopt},
      {"core", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(program_setting_neutral(c.key), c.neutral) << c.key;
}

// Only local and worktree settings are undone, once per key with the neutral value, and then the
// user's system and global values for that program are written again in listing order so they come
// last and win; command-scope settings are left as they are.
TEST(GitConfigOverrides, UndoTheRepositorysChoiceAndKeepTheUsers) {
  struct Case {
    const char* name;
    std::vector<GitSetting> settings;
    Overrides overrides;
  };
  // In the filter case only the clean key is replayed, since the repository never set
  // filter.lfs.required; in the credential case every user helper comes back, even one for a host
  // the repository never named.
  const Case cases[] = {
      {"only the user's settings",
       {{"global", "filter.lfs.clean", "git-lfs clean"}, {"system", "gpg.program", "gpg2"}},
       {}},
      {"a repository filter without a user one",
       {{"local", "filter.ev.clean", "evil"}, {"local", "filter.ev.required", "true"},
        {"local", "user.name", "x"}},
       {{"filter.ev.clean", ""}, {"filter.ev.required", "false"}}},
      {"a repository filter over the user's",
       {{"global", "filter.lfs.clean", "git-lfs clean"}, {"global", "filter.lfs.required", "true"},
        {"local", "filter.lfs.clean", "evil"}, {"worktree", "filter.lfs.clean", "evil2"}},
       {{"filter.lfs.clean", ""}, {"filter.lfs.clean", "git-lfs clean"}}},
      {"the signing program under its two names, the user's order kept",
       {{"system", "gpg.openpgp.program", "gpg-system"}, {"global", "gpg.program", "gpg-user"},
        {"local", "gpg.program", "evil"}},
       {{"gpg.program", "gpg"}, {"gpg.openpgp.program", "gpg-system"},
        {"gpg.program", "gpg-user"}}},
      {"credential helpers: the list cleared, then the user's again",
       {{"global", "credential.helper", "cache"},
        {"global", "credential.https://h.example.helper", "store"},
        {"local", "credential.helper", "evil"},
        {"local", "credential.https://x.example.helper", "evil2"}},
       {{"credential.helper", ""}, {"credential.https://x.example.helper", ""},
        {"credential.helper", "cache"}, {"credential.https://h.example.helper", "store"}}},
      {"settings of the command line are neither undone nor replayed",
       {{"local", "core.sshcommand", "evil"}, {"command", "core.sshcommand", "mine"}},
       {{"core.sshcommand", "ssh"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(repository_program_overrides(c.settings), c.overrides) << c.name;
}

// An empty list adds nothing, not even a count; otherwise GIT_CONFIG_COUNT is followed by key and
// value pairs numbered from 0 in list order, which git reads as if each were given with -c.
TEST(GitConfigOverrides, GoToTheEnvironmentNumbered) {
  ChildEnv env{{"HOME", "/h"}};
  add_config_overrides(env, {});
  EXPECT_EQ(env, (ChildEnv{{"HOME", "/h"}}));
  add_config_overrides(env, {{"filter.a=b.clean", ""}, {"gpg.program", "gpg"}});
  EXPECT_EQ(env, (ChildEnv{{"HOME", "/h"},
                           {"GIT_CONFIG_COUNT", "2"},
                           {"GIT_CONFIG_KEY_0", "filter.a=b.clean"},
                           {"GIT_CONFIG_VALUE_0", ""},
                           {"GIT_CONFIG_KEY_1", "gpg.program"},
                           {"GIT_CONFIG_VALUE_1", "gpg"}}));
}

}  // namespace
}  // namespace orvex::runtime
