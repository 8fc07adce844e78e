// Resolution of a request path to one checked absolute path inside the
// workspace: textual rules, links followed on the file system, escapes and
// protected names refused. The check holds at one moment; file tools
// re-check the object they open with the handle checks.
#pragma once

#include <string>
#include <string_view>

#include "protocol/permission_types.hpp"
#include "protocol/runtime_error.hpp"
#include "workspace/path_rules.hpp"

namespace orvex::runtime {

struct ResolvedPath {
  // Canonical deepest existing ancestor, then the names below it that do not
  // exist yet, then (fs.write, fs.delete) the last name as the request wrote it.
  std::string absolute;
  // The request's components joined with "/", or "." for the root.
  std::string display;
  // Flags of the requested or the resolved names.
  bool git_dir = false;
  bool env_file = false;
  bool secret_file = false;
  bool runtime_dir = false;
  // `absolute` itself was a symbolic link when it was resolved.
  bool is_reparse_point = false;

  PathFlags flags() const { return PathFlags{git_dir, env_file, secret_file, runtime_dir}; }
  bool operator==(const ResolvedPath&) const = default;
};

// `root` is the canonical workspace root; `category` is fs.read, fs.write or
// fs.delete. For fs.write and fs.delete the last name is not resolved, so a
// link there is reported by is_reparse_point, not followed.
// `allow_runtime_dir` lets the path lie in the runtime's own ".orvex" folder.
protocol::Result<ResolvedPath> resolve_path(std::string_view root, std::string_view text,
                                  protocol::PermissionCategory category, bool allow_runtime_dir);

}  // namespace orvex::runtime
