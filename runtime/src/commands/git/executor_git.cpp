/*
 * Turns a command's context into git runs: each branch resolves "cwd" into GitRun settings, builds
 * its options from the parameters and the resolved "paths", and hands the resulting record to the
 * shared JSON conversion. A failed "cwd" resolution ends a branch before any git run.
 */
#include "commands/git/executor_git.hpp"

#include "commands/command_support/job_race.hpp"
#include "commands/git/git_commit.hpp"
#include "commands/git/git_diff.hpp"
#include "commands/git/git_status.hpp"

namespace orvex::runtime {

namespace {

// The settings of the command's git runs, working in its resolved "cwd".
protocol::Result<GitRun> git_run(const CommandContext& command) {
  auto cwd = resolved_path(command, "cwd");
  if (!cwd) return fail(std::move(cwd.error()));
  // Each run gets the command's sandbox, root, timeout and cancellation token, with the resolved
  // folder as its working folder.
  return GitRun{command.sandbox, command.root, (*cwd)->absolute, command.limits.timeout,
                command.token, nullptr};
}

// The absolute paths of the resolved "paths" entries, in request order.
std::vector<std::string> request_git_paths(const CommandContext& command) {
  // An empty list means no path limit for git diff and no staging for git commit.
  std::vector<std::string> paths;
  for (const RequestPath* path : request_paths_named(command.paths, "paths"))
    paths.push_back(path->resolved.absolute);
  return paths;
}

template <typename Record>
protocol::Result<protocol::Json> record_value(protocol::Result<Record> record) {
  if (!record) return fail(std::move(record.error()));
  return to_result_value(*record);
}

}  // namespace

protocol::Result<protocol::Json> run_git_status(const CommandContext& command, GitStatusParams) {
  auto run = git_run(command);
  if (!run) return fail(std::move(run.error()));
  return record_value(git_status(*run));
}

protocol::Result<protocol::Json> run_git_diff(const CommandContext& command, GitDiffParams params) {
  auto run = git_run(command);
  if (!run) return fail(std::move(run.error()));
  // The diff output is cut at the command's read byte limit.
  const GitDiffOptions options{params.staged, params.context_lines, request_git_paths(command),
                               command.limits.read_max_bytes};
  return record_value(git_diff(*run, options));
}

protocol::Result<protocol::Json> run_git_commit(const CommandContext& command, GitCommitParams params) {
  auto run = git_run(command);
  if (!run) return fail(std::move(run.error()));
  // The message is moved out of params, which is taken by value.
  const GitCommitOptions options{std::move(params.message), request_git_paths(command),
                                 params.all, params.allow_empty};
  return record_value(git_commit(*run, options));
}

}  // namespace orvex::runtime
