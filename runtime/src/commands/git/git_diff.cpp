/*
 * Builds the git diff arguments, runs the diff after the repository check, and cuts its output to
 * the byte limit at a UTF-8 character boundary.
 */
#include "commands/git/git_diff.hpp"

#include "commands/git/git_errors.hpp"
#include "commands/git/git_repo_check.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

protocol::Json GitDiff::to_json() const { return protocol::Json{{"diff", diff}, {"truncated", truncated}}; }

std::vector<std::string> diff_args(const GitDiffOptions& options) {
  std::vector<std::string> args{"diff", "-U" + std::to_string(options.context_lines),
                                "--no-ext-diff", "--no-textconv", "--no-color"};
  if (options.staged) args.emplace_back("--staged");
  if (!options.paths.empty()) {
    // "--" keeps a path beginning with "-" from being read as an option.
    args.emplace_back("--");
    args.insert(args.end(), options.paths.begin(), options.paths.end());
  }
  return args;
}

GitDiff truncate_at_char_boundary(std::string text, std::uint64_t limit) {
  if (text.size() <= limit) return {std::move(text), false};
  auto cut = static_cast<std::size_t>(limit);
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return {std::move(text), true};
}

protocol::Result<GitDiff> git_diff(const GitRun& run, const GitDiffOptions& options) {
  if (auto checked = git_repo_check(run); !checked) return fail(std::move(checked.error()));
  auto output = run_git(run, diff_args(options));
  if (!output) return fail(std::move(output.error()));
  if (!output->success && !text::trim_unicode_white_space(output->stderr_text).empty())
    return fail(git_failure(output->stderr_text));
  return truncate_at_char_boundary(std::move(output->stdout_text), options.max_bytes);
}

}  // namespace orvex::runtime
