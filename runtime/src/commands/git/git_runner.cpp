/*
 * Builds and runs the git children of the git commands. run_git fetches the private empty hooks
 * folder and builds the environment with git_env. On the first call for a command's shared
 * settings, it runs a config listing and caches the resulting program overrides in run.settings,
 * which every run then adds to its environment. run_one spawns git through the sandbox with
 * git_command_args' fixed options and collects both streams whole.
 */
#include "commands/git/git_runner.hpp"

#include <memory>
#include <optional>

#include "commands/command_support/child_run.hpp"
#include "commands/git/git_config_guard.hpp"
#include "commands/git/git_errors.hpp"
#include "commands/git/git_hooks.hpp"
#include "commands/command_support/output_pump.hpp"
#include "sandbox/spawn_command.hpp"

namespace orvex::runtime {

namespace {

// The folder above `root`, none for "/" (or a root without any "/").
std::optional<std::string> parent_folder(std::string_view root) {
  while (root.size() > 1 && root.ends_with('/')) root.remove_suffix(1);
  // Trailing slashes are trimmed first. For example "/home/u/w/" gives "/home/u", "/w" gives "/"
  // because its slash is at 0, and "/" or "w" give none.
  const auto slash = root.rfind('/');
  if (slash == std::string_view::npos || root == "/") return std::nullopt;
  return std::string(slash == 0 ? root.substr(0, 1) : root.substr(0, slash));
}

// A start failure of a missing program is git_not_found; others stay.
protocol::RuntimeError start_failure(protocol::RuntimeError error) {
  // Only an IoError whose details hold a "kind" string containing "NotFound" becomes
  // git_not_found. Every other failure keeps its record.
  if (error.code == protocol::ErrorCode::IoError && error.details && error.details->is_object()) {
    const auto kind = error.details->find("kind");
    if (kind != error.details->end() && kind->is_string() &&
        kind->get<std::string>().find("NotFound") != std::string::npos)
      return git_not_found();
  }
  return error;
}

std::shared_ptr<OutputPumpState> collecting_state() {
  auto state = std::make_shared<OutputPumpState>();
  // Output is gathered in memory with no limit and is not streamed as events, because the callers
  // parse git's text afterwards.
  state->limit = kNoOutputLimit;
  state->stream = false;
  return state;
}

}  // namespace

std::vector<std::string> git_command_args(std::string_view hooks_dir,
                                          const std::vector<std::string>& args) {
  // The -c options and --no-pager come before the subcommand in `args`, as git requires for global
  // options. The hooks path is a single argv element, so spaces in it need no quoting.
  std::vector<std::string> full{"-c", "core.fsmonitor=false",
                                "-c", "core.hooksPath=" + std::string(hooks_dir),
                                "-c", "maintenance.auto=false",
                                "--no-pager"};
  full.insert(full.end(), args.begin(), args.end());
  return full;
}

ChildEnv git_env(std::string_view root, EnvLookup lookup) {
  ChildEnv env = child_env({}, lookup);
  // git stops its upward search for a repository at the root's parent, so a repository that
  // encloses the workspace from above is not found.
  if (auto parent = parent_folder(root)) env["GIT_CEILING_DIRECTORIES"] = std::move(*parent);
  env["GIT_TERMINAL_PROMPT"] = "0";
  env["GIT_PAGER"] = "cat";
  env["PAGER"] = "cat";
  // Untranslated messages: "not a git repository" is recognised in them.
  env["LC_ALL"] = "C.UTF-8";
  return env;
}

namespace {

// One child of git with the fixed options and `env`, run to its end.
protocol::Result<GitOutput> run_one(const GitRun& run, std::string_view hooks_dir,
                          const std::vector<std::string>& args, const ChildEnv& env) {
  // This check comes before spawning, so a command cancelled between runs starts no child.
  if (run.cancel.cancelled()) return fail(protocol::cancelled_error());
  auto child = spawn_command(run.sandbox, run.root, "git", git_command_args(hooks_dir, args), run.cwd,
                             env);
  if (!child) return fail(start_failure(std::move(child.error())));
  auto end = run_child_to_end(*child, collecting_state(), run.timeout, run.cancel, git_timeout());
  if (!end) return fail(std::move(end.error()));
  // success means exit code 0 only. A non-zero exit still returns both texts, so the caller can
  // report git's error output.
  return GitOutput{std::move(end->out.text), std::move(end->err.text),
                   end->status.exit_code == 0};
}

}  // namespace

protocol::Result<GitOutput> run_git(const GitRun& run, const std::vector<std::string>& args) {
  if (run.cancel.cancelled()) return fail(protocol::cancelled_error());
  // The hooks folder is fetched and checked on every call, before any child starts.
  auto hooks = empty_hooks_dir(run.env_lookup);
  if (!hooks) return fail(std::move(hooks.error()));
  ChildEnv env = git_env(run.root, run.env_lookup);
  std::optional<std::vector<GitOverride>>& overrides = run.settings->overrides;
  // overrides refers into the shared settings, so storing it here lets later runs of the same
  // command skip the listing. A failed listing stores nothing and is returned as this run's
  // result, including a GitOutput whose success is false.
  if (!overrides) {
    auto listing = run_one(run, *hooks, config_listing_args(), env);
    if (!listing || !listing->success) return listing;
    overrides = repository_program_overrides(parse_config_listing(listing->stdout_text));
  }
  add_config_overrides(env, *overrides);
  return run_one(run, *hooks, args, env);
}

}  // namespace orvex::runtime
