/*
 * Implements git.status. The repository check must pass before `git status` runs. The standard
 * output of a successful run is parsed into the result, and a non-zero exit becomes git_failure
 * carrying git's standard error.
 */
#include "commands/git/git_status.hpp"

#include "commands/git/git_errors.hpp"
#include "commands/git/git_repo_check.hpp"

namespace orvex::runtime {

protocol::Result<GitStatus> git_status(const GitRun& run) {
  if (auto checked = git_repo_check(run); !checked) return fail(std::move(checked.error()));
  auto output = run_git(run, {"status", "--porcelain=v2", "--branch"});
  if (!output) return fail(std::move(output.error()));
  if (!output->success) return fail(git_failure(output->stderr_text));
  return parse_status_porcelain(output->stdout_text);
}

}  // namespace orvex::runtime
