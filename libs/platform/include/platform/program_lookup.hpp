// Finding the file a bare program name stands for: the one lookup behind
// every child the runtime starts, in software and OS mode alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/fd_path.hpp"

namespace orvex::platform {

// The folders searched when PATH is unset or empty, in this order.
inline constexpr std::string_view kSystemProgramFolders[] = {"/usr/bin", "/bin", "/usr/sbin",
                                                              "/sbin"};

// Whether `path` names a regular file (links followed) that may be executed.
bool is_executable_file(const std::string& path);

// The executable a bare name (no "/") stands for: the first folder holding
// it among the absolute entries of `path_variable`, in their order; relative
// and empty entries are skipped, so the working folder is never searched.
// With PATH unset or empty, the system folders above. Error: EACCES when
// only files that may not be executed were found, else ENOENT.
OsResult<std::string> find_program(std::string_view name,
                                   std::optional<std::string_view> path_variable);

}  // namespace orvex::platform
