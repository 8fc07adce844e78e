// The settings of a repository's own configuration that name a program git
// would run: a cloned or unpacked repository is outside input, so none of
// them may take effect in the runtime's git runs.
//
// The settings are read with `git config --list --show-scope -z` in the
// command's working folder; those of the "local" and "worktree" scopes
// (.git/config, config.worktree and every file they include, wherever it
// lies) are the repository's. Each program setting found there gets an
// override, given to git in the GIT_CONFIG_COUNT variables (which take any
// key as it is, unlike "-c name=value" with a "=" in a driver's name): first
// a neutral value, then every value of the user's own "system" and "global"
// files for the same setting in their order, so a user's own filter, signing
// program or credential helper stays in force and only the repository's
// choice is undone.
//
// Neutral values: an empty filter command (git applies no filter) and
// filter.<driver>.required false, git's default signing programs, ":" for
// editors (git runs none), "ssh" for core.sshCommand, the default pack
// programs of a remote, and an empty value elsewhere (an empty
// credential.helper clears the list; an empty external diff, text
// conversion, merge driver, askpass or key command runs nothing useful and
// is never reached by the runtime's commands). core.hooksPath and
// core.fsmonitor are not here: every run sets them itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_support/child_env.hpp"

namespace orvex::runtime {

// One entry of the listing: its scope ("system", "global", "local",
// "worktree", "command"), its key as git prints it (section and name in
// lower case, a subsection as written) and its value (empty for a key
// written without "=").
struct GitSetting {
  std::string scope;
  std::string key;
  std::string value;

  bool operator==(const GitSetting&) const = default;
};

using GitOverride = std::pair<std::string, std::string>;  // key, value

// The arguments of the listing (after the runner's fixed options).
std::vector<std::string> config_listing_args();

// Reads `git config --list --show-scope -z` output; a truncated last entry
// is dropped.
std::vector<GitSetting> parse_config_listing(std::string_view text);

// The neutral value of a key that names a program, none for other keys.
std::optional<std::string_view> program_setting_neutral(std::string_view key);

// The overrides for the program settings of the repository's scopes, each
// key once, in the order first found.
std::vector<GitOverride> repository_program_overrides(const std::vector<GitSetting>& settings);

// Adds the overrides to `env` as GIT_CONFIG_COUNT, GIT_CONFIG_KEY_<n> and
// GIT_CONFIG_VALUE_<n>; no variable for an empty list.
void add_config_overrides(ChildEnv& env, const std::vector<GitOverride>& overrides);

}  // namespace orvex::runtime
