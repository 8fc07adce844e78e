/*
 * Runs git.commit as a chain of checked git runs on one GitRun: the repository check, an optional
 * "add", the commit, then three reading runs that fill the GitCommit record. run_checked turns any
 * non-zero exit into git_failure, and each step returns at the first error, so no later step runs
 * after a failed one.
 */
#include "commands/git/git_commit.hpp"

#include "commands/git/git_errors.hpp"
#include "commands/git/git_porcelain.hpp"
#include "commands/git/git_repo_check.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

// A run whose non-zero exit is git_failure.
protocol::Result<GitOutput> run_checked(const GitRun& run, const std::vector<std::string>& args) {
  auto output = run_git(run, args);
  if (!output) return fail(std::move(output.error()));
  // A run that started but exited non-zero goes through git_failure, which reports a "not a git
  // repository" complaint as not_a_repository.
  if (!output->success) return fail(git_failure(output->stderr_text));
  return output;
}

protocol::Result<std::string> trimmed_output(const GitRun& run, const std::vector<std::string>& args) {
  auto output = run_checked(run, args);
  if (!output) return fail(std::move(output.error()));
  // Trimming drops the newline git prints after a hash or branch name.
  return std::string(text::trim_unicode_white_space(output->stdout_text));
}

protocol::Status stage_paths(const GitRun& run, const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  // "--" ends git's options, so a path beginning with "-" is still taken as a path.
  std::vector<std::string> args{"add", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  auto added = run_checked(run, args);
  if (!added) return fail(std::move(added.error()));
  return {};
}

protocol::Status make_commit(const GitRun& run, const GitCommitOptions& options) {
  auto committed = run_checked(run, commit_args(options));
  if (!committed) return fail(std::move(committed.error()));
  return {};
}

protocol::Result<GitCommit> describe_head(const GitRun& run) {
  GitCommit record;
  auto commit = trimmed_output(run, {"rev-parse", "HEAD"});
  if (!commit) return fail(std::move(commit.error()));
  record.commit = std::move(*commit);
  auto branch = trimmed_output(run, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (!branch) return fail(std::move(branch.error()));
  record.branch = std::move(*branch);
  // The empty pretty format leaves only the changed file names, one per line; blank separator
  // lines are not counted.
  auto shown = run_checked(run, {"show", "--pretty=format:", "--name-only", "--no-color", "HEAD"});
  if (!shown) return fail(std::move(shown.error()));
  record.files_changed = count_nonempty_lines(shown->stdout_text);
  return record;
}

}  // namespace

protocol::Json GitCommit::to_json() const {
  return protocol::Json{{"branch", branch}, {"commit", commit}, {"files_changed", files_changed}};
}

std::vector<std::string> commit_args(const GitCommitOptions& options) {
  // The message is the separate argument after "-m", so git never reads it as an option even when
  // it begins with "-".
  std::vector<std::string> args{"commit", "-m", options.message, "--no-status"};
  if (options.all) args.emplace_back("-a");
  if (options.allow_empty) args.emplace_back("--allow-empty");
  return args;
}

std::uint64_t count_nonempty_lines(std::string_view text) {
  std::uint64_t count = 0;
  for (std::string_view line : output_lines(text))
    if (!line.empty()) ++count;
  return count;
}

protocol::Result<GitCommit> git_commit(const GitRun& run, const GitCommitOptions& options) {
  // Staging runs before the commit so the added paths are part of it.
  if (auto checked = git_repo_check(run); !checked) return fail(std::move(checked.error()));
  if (auto staged = stage_paths(run, options.paths); !staged) return fail(std::move(staged.error()));
  if (auto made = make_commit(run, options); !made) return fail(std::move(made.error()));
  return describe_head(run);
}

}  // namespace orvex::runtime
