// Path primitives over file descriptors: where a descriptor really points,
// and canonical forms obtained by opening an object and asking the kernel.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.hpp"

namespace orvex::platform {

// A value or the errno of the failing call.
template <typename T>
using OsResult = std::expected<T, int>;

// The path the kernel reports for `fd` (readlink of /proc/self/fd/N). Paths
// of any length the kernel reports are read whole; never truncated.
OsResult<std::string> fd_path(int fd);

// Opens `path` with O_PATH | O_CLOEXEC | `extra_flags`: no access is
// requested, so no device or FIFO is ever opened by its driver.
OsResult<UniqueFd> open_path_fd(const std::string& path, int extra_flags);

// Opens the object `fd` refers to once more, with `flags` (| O_CLOEXEC);
// used to turn an O_PATH descriptor into a readable one for the same object.
OsResult<UniqueFd> reopen_fd(int fd, int flags);

// The absolute path of `path` with every link resolved (links followed).
OsResult<std::string> canonical_path(const std::string& path);

// `path` made canonical, or `path` itself when that fails.
std::string canonical_or_self(std::string_view path);

// Whether `path` names a folder (links followed).
bool is_folder(const std::string& path);

// A path cut at its last "/": the folder before it ("/" for a name at the
// top, "." for a path without a "/") and the name after it.
struct PathTail {
  std::string folder;
  std::string name;
};
PathTail split_last_name(const std::string& path);

// `base` + "/" + `name`, without doubling the separator after "/".
std::string join_path(std::string_view base, std::string_view name);

// The components of a path: "/" first for an absolute path, then the names;
// empty pieces (doubled or trailing separators) are no components, "." and
// ".." are kept as they stand.
std::vector<std::string_view> path_components(std::string_view path);

}  // namespace orvex::platform
