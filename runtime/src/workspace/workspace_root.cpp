#include "workspace/workspace_root.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace orvex::runtime {

Result<std::string> validate_workspace_root(const std::string& workspace) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(workspace.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) {
    return fail(with_details(runtime_error(ErrorCode::NotFound,
                                           "workspace bulunamadı: " + workspace + ": " +
                                               os_error_text(errno)),
                             Json{{"reason", "workspace_not_found"}}));
  }
  struct stat info {};
  if (stat(resolved.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail(invalid_request("workspace_not_directory", "workspace bir dizin değil: " + workspace));
  }
  return std::string(resolved.get());
}

}  // namespace orvex::runtime
