/*
 * Confirms that the working folder lies in a git repository contained by the workspace root.
 * git_repo_check asks git first for the top folder and then for the absolute git folder. It trims
 * each answer and tests its canonical form against run.root with path_within, a
 * component-by-component prefix test.
 */
#include "commands/git/git_repo_check.hpp"

#include <sys/stat.h>

#include <vector>

#include "commands/git/git_errors.hpp"
#include "platform/fd_path.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

// The path's components without "." pieces, but for a leading one.
std::vector<std::string_view> components_without_dots(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::string_view part : platform::path_components(path))
    if (!(part == "." && !parts.empty())) parts.push_back(part);
  return parts;
}

// The trimmed output of a query naming a folder must lie inside the root.
protocol::Status check_within(const GitRun& run, std::string_view reported) {
  // The reported folder is canonicalised first, so a path is judged by where it resolves, not by
  // how git spelled it.
  if (!path_within(run.root, platform::canonical_or_self(reported))) return fail(repository_outside_workspace());
  return {};
}

}  // namespace

bool path_within(std::string_view root, std::string_view path) {
  const auto root_parts = components_without_dots(root);
  const auto path_parts = components_without_dots(path);
  // For root "/w", the path "/w/x/y" matches on every root component and is inside. "/wx" is not
  // inside, because "wx" differs from "w" as a whole component.
  if (path_parts.size() < root_parts.size()) return false;
  for (std::size_t i = 0; i < root_parts.size(); ++i)
    if (root_parts[i] != path_parts[i]) return false;
  return true;
}

protocol::Status git_repo_check(const GitRun& run) {
  // A working folder that is not a folder is reported as not_a_repository with no git text, before
  // any child is started.
  if (!platform::is_folder(run.cwd)) return fail(not_a_repository(""));
  auto top = run_git(run, {"rev-parse", "--show-toplevel"});
  if (!top) return fail(std::move(top.error()));
  if (!top->success) return fail(git_failure(top->stderr_text));
  const std::string_view top_folder = text::trim_unicode_white_space(top->stdout_text);
  // An answer that is empty after trimming also counts as no repository.
  if (top_folder.empty()) return fail(not_a_repository(top->stderr_text));
  if (auto within = check_within(run, top_folder); !within) return within;
  // The git folder is checked as well, since it need not lie under the top folder.
  auto git_dir = run_git(run, {"rev-parse", "--absolute-git-dir"});
  if (!git_dir) return fail(std::move(git_dir.error()));
  if (!git_dir->success) return fail(git_failure(git_dir->stderr_text));
  return check_within(run, text::trim_unicode_white_space(git_dir->stdout_text));
}

}  // namespace orvex::runtime
