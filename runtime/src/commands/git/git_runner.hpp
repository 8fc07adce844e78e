// One git invocation: `git` started through the session's sandbox in a
// working folder, with the allow-listed environment, its whole output
// collected, its run raced against the command's timeout and cancellation.
//
// Every run disables what a repository's configuration could otherwise make
// git execute or wait for: hooks (-c core.hooksPath=<the private empty hooks
// folder>, which also wins over a hooks folder set by the repository or a
// file it includes), the file-system monitor hook (-c core.fsmonitor=false),
// automatic maintenance, which could fetch or outlive the run (-c
// maintenance.auto=false), the pager (--no-pager, GIT_PAGER=cat, PAGER=cat),
// credential prompts (GIT_TERMINAL_PROMPT=0), and every program named by the
// repository's own settings (git_config_guard.hpp: a listing of the settings
// runs before the command's first run, and its overrides go to every run). Standard input is
// the null device.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_support/child_env.hpp"
#include "commands/git/git_config_guard.hpp"
#include "kit/cancel_token.hpp"
#include "protocol/runtime_error.hpp"
#include "sandbox/sandbox_mode.hpp"

namespace orvex::runtime {

// The overrides of the repository's program settings, read by the first
// run of a command and used by all its runs (a command's runs change no
// settings).
struct GitRunSettings {
  std::optional<std::vector<GitOverride>> overrides;
};

// What every git run of one command shares.
struct GitRun {
  SandboxConfig sandbox;
  std::string root;  // canonical workspace root
  std::string cwd;   // the command's working folder
  std::chrono::nanoseconds timeout{0};  // for each run, from its child's start
  CancelToken cancel;
  EnvLookup env_lookup = nullptr;  // reads the runtime's environment (null: its own)
  // Shared by copies; the runs of one command are made one after another.
  std::shared_ptr<GitRunSettings> settings = std::make_shared<GitRunSettings>();
};

// A run that reached the child's end. Both texts are UTF-8 with every
// invalid sequence replaced by U+FFFD.
struct GitOutput {
  std::string stdout_text;
  std::string stderr_text;
  bool success = false;  // exit code 0

  bool operator==(const GitOutput&) const = default;
};

// The arguments git is started with: the fixed safety options, then `args`.
std::vector<std::string> git_command_args(std::string_view hooks_dir,
                                          const std::vector<std::string>& args);

// The inherited allow-listed variables, GIT_CEILING_DIRECTORIES set to the
// parent of `root` (not set for "/", which has none), the variables that
// switch off pagers and prompts, and LC_ALL=C.UTF-8 so that git's messages
// are not translated.
ChildEnv git_env(std::string_view root, EnvLookup lookup = nullptr);

// Runs git with `args` in run.cwd, after the listing of the settings when
// run.settings has no overrides yet (a failed listing is returned as the
// run's output). Already cancelled:
// cancelled_error, no child. No hooks folder: hooks_dir_unavailable. git
// missing from the PATH: git_not_found. Other start failures,
// wait and kill failures: their records unchanged. Time-out: git_timeout;
// cancellation: cancelled_error (both after the tree was killed).
protocol::Result<GitOutput> run_git(const GitRun& run, const std::vector<std::string>& args);

}  // namespace orvex::runtime
