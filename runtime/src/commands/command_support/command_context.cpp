/*
 * Looks up the request's resolved paths by name in the order they were listed.
 */
#include "commands/command_support/command_context.hpp"

#include "commands/command_support/executor_errors.hpp"

namespace orvex::runtime {

const RequestPath* find_request_path(const RequestPaths& paths, std::string_view name) {
  for (const RequestPath& path : paths)
    if (path.name == name) return &path;
  return nullptr;
}

std::vector<const RequestPath*> request_paths_named(const RequestPaths& paths, std::string_view name) {
  std::vector<const RequestPath*> named;
  for (const RequestPath& path : paths)
    if (path.name == name) named.push_back(&path);
  return named;
}

protocol::Result<const ResolvedPath*> resolved_path(const CommandContext& context, std::string_view key) {
  const RequestPath* found = find_request_path(context.paths, key);
  // A missing key is an internal error, and the key picks the error's message.
  if (found == nullptr) return fail(resolved_path_missing(key));
  return &found->resolved;
}

}  // namespace orvex::runtime
