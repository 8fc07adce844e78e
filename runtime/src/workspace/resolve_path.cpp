/*
 * Maps a request path to one absolute path inside the workspace. validate_relative_path gives the
 * names, then resolve_probe finds the deepest existing prefix with lstat, canonicalizes it,
 * refuses it outside the root and re-appends the missing names. For fs.write and fs.delete the
 * last name is left out of that probe and appended as written. Flags come from both the requested
 * and the resolved names, protected paths are refused, and make_resolved records whether the final
 * path is itself a link.
 */
#include "workspace/resolve_path.hpp"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "messages/runtime_messages.hpp"
#include "platform/fd_path.hpp"
#include "workspace/handle_checks.hpp"

namespace orvex::runtime {

namespace {

using Components = std::vector<std::string>;

bool names_target_itself(protocol::PermissionCategory category) {
  return category == protocol::PermissionCategory::FsWrite || category == protocol::PermissionCategory::FsDelete;
}

std::string join_first(std::string_view root, const Components& components, std::size_t count) {
  std::string path(root);
  for (std::size_t i = 0; i < count; ++i) path = platform::join_path(path, components[i]);
  return path;
}

bool lstat_ok(const std::string& path, struct stat& info) {
  return ::lstat(path.c_str(), &info) == 0;
}

// Number of leading components whose path can be examined without following
// its last name; the names below it do not exist (or cannot be examined).
protocol::Result<std::size_t> existing_prefix(std::string_view root, const Components& components,
                                    std::size_t count) {
  struct stat info {};
  // lstat does not follow the last name, so a dangling link counts as existing; count 0 tests the
  // root itself. Example: for [a, b, c] where only a exists, c and b fail and the result is 1.
  while (!lstat_ok(join_first(root, components, count), info)) {
    if (count == 0) return fail(outside_workspace_error("unresolvable_link", std::string(messages::kPathUnresolvable)));
    --count;
  }
  return count;
}

// The canonical form of the first `count` components' deepest existing
// ancestor, followed by the missing names below it.
protocol::Result<std::string> resolve_probe(std::string_view root, const Components& components,
                                  std::size_t count) {
  auto existing = existing_prefix(root, components, count);
  if (!existing) return fail(std::move(existing.error()));
  auto canonical = platform::canonical_path(join_first(root, components, *existing));
  if (!canonical) {
    // Reached, for instance, when the deepest existing name is a link whose target does not exist.
    return fail(outside_workspace_error("unresolvable_link", std::string(messages::kLinkUnresolvable)));
  }
  // The test runs on the canonical form, so a link inside the workspace that points out of it is
  // refused here.
  if (!is_under_root(root, *canonical)) {
    return fail(outside_workspace_error("symlink_escape", std::string(messages::kLinkEscapesWorkspace)));
  }
  for (std::size_t i = *existing; i < count; ++i) *canonical = platform::join_path(*canonical, components[i]);
  return std::move(*canonical);
}

// The names of `absolute` below `root` (which it lies under).
Components names_below(std::string_view root, std::string_view absolute) {
  Components names;
  std::size_t start = root.size();
  while (start < absolute.size()) {
    // Example: root "/ws" and "/ws/a/b" give [a, b]; empty pieces from doubled slashes are
    // skipped.
    const std::size_t slash = std::min(absolute.find('/', start + 1), absolute.size());
    if (slash > start + 1) names.emplace_back(absolute.substr(start + 1, slash - start - 1));
    start = slash;
  }
  return names;
}

std::string display_of(const Components& components) {
  if (components.empty()) return ".";
  std::string display = components.front();
  for (std::size_t i = 1; i < components.size(); ++i) display += "/" + components[i];
  return display;
}

std::optional<protocol::RuntimeError> protected_path_error(const PathFlags& flags,
                                                 protocol::PermissionCategory category,
                                                 bool allow_runtime_dir,
                                                 const std::string& display) {
  // The runtime folder is refused for every category unless allowed. .git and secret names are
  // refused only for fs.write and fs.delete. env_file is never refused here; it only travels in
  // the result.
  const bool refused = (flags.runtime_dir && !allow_runtime_dir) ||
                       (names_target_itself(category) && (flags.git_dir || flags.secret_file));
  if (!refused) return std::nullopt;
  return protocol::RuntimeError{protocol::ErrorCode::PermissionDenied, messages::protected_path(display), false,
                      protocol::Json{{"required", protocol::category_wire_name(category)},
                           {"reason", "protected_path"}}};
}

bool is_symlink(const std::string& path) {
  struct stat info {};
  return lstat_ok(path, info) && S_ISLNK(info.st_mode);
}

ResolvedPath make_resolved(std::string absolute, std::string display, const PathFlags& flags) {
  const bool link = is_symlink(absolute);
  return ResolvedPath{std::move(absolute), std::move(display), flags.git_dir,  flags.env_file,
                      flags.secret_file,   flags.runtime_dir,  link};
}

}  // namespace

protocol::Result<ResolvedPath> resolve_path(std::string_view root, std::string_view text,
                                  protocol::PermissionCategory category, bool allow_runtime_dir) {
  auto components = validate_relative_path(text);
  if (!components) return fail(std::move(components.error()));
  const std::size_t n = components->size();
  const bool target_itself = names_target_itself(category);
  // With no names there is no last name to keep unresolved, and the n - 1 below would wrap.
  if (n == 0 && target_itself) {
    return fail(protocol::invalid_request("workspace_root", std::string(messages::kWorkspaceRootTarget)));
  }
  auto absolute = resolve_probe(root, *components, target_itself ? n - 1 : n);
  if (!absolute) return fail(std::move(absolute.error()));
  if (target_itself) *absolute = platform::join_path(*absolute, components->back());

  // Both sets are needed. A request through a link to ".git" is flagged only by the resolved
  // names, while a link named ".git" that points to an ordinary folder is flagged only by the
  // requested ones.
  const PathFlags flags = path_flags(*components) | path_flags(names_below(root, *absolute));
  std::string display = display_of(*components);
  if (auto error = protected_path_error(flags, category, allow_runtime_dir, display)) {
    return fail(std::move(*error));
  }
  return make_resolved(std::move(*absolute), std::move(display), flags);
}

}  // namespace orvex::runtime
