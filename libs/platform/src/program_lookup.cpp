/*
 * Finds a program by bare name as a PATH search does. The folders come from the PATH-style
 * variable, or from kSystemProgramFolders when the variable is absent or empty. The first regular
 * file the process may execute wins.
 */
#include "platform/program_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace orvex::platform {

namespace {

// The folders a bare name is looked for in, in order.
std::vector<std::string_view> search_folders(std::optional<std::string_view> path_variable) {
  if (!path_variable || path_variable->empty())
    return {std::begin(kSystemProgramFolders), std::end(kSystemProgramFolders)};
  std::vector<std::string_view> folders;
  std::string_view rest = *path_variable;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // Relative and empty entries are skipped, so "::/bin:bin" yields only "/bin".
    if (entry.starts_with('/')) folders.push_back(entry);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool is_executable_file(const std::string& path) {
  return is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

OsResult<std::string> find_program(std::string_view name,
                                   std::optional<std::string_view> path_variable) {
  // Empty names and names containing a slash are not looked up and fail with ENOENT.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::unexpected(ENOENT);
  int error = ENOENT;
  for (std::string_view folder : search_folders(path_variable)) {
    std::string candidate = join_path(folder, name);
    if (!is_regular_file(candidate)) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // A regular file without execute permission makes the final error EACCES instead of ENOENT,
    // yet later folders are still searched.
    error = EACCES;
  }
  return std::unexpected(error);
}

}  // namespace orvex::platform
