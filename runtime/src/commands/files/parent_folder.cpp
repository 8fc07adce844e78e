/*
 * Opens the folder of a write target one level at a time. names_below splits the folder's path
 * below the root into names. open_parent_folder then starts from a checked root handle and opens
 * each name with openat relative to the level above, checking each new handle against the root. A
 * folder not written below the root is opened whole through open_checked instead.
 */
#include "commands/files/parent_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "commands/command_support/file_failures.hpp"
#include "messages/runtime_messages.hpp"
#include "platform/fd_path.hpp"
#include "workspace/handle_checks.hpp"

namespace orvex::runtime {

namespace {

protocol::RuntimeError missing_parent_error(std::string_view display) {
  return protocol::RuntimeError{protocol::ErrorCode::NotFound,
                      messages::missing_parent(display), false,
                      protocol::Json{{"path", display}, {"reason", "missing_parent"}}};
}

// The names of `folder` below `root`, or none when `folder` is not written
// below it.
std::optional<std::vector<std::string>> names_below(std::string_view root,
                                                    std::string_view folder) {
  if (!is_under_root(root, folder)) return std::nullopt;
  std::vector<std::string> names;
  // For example, root "/w" and folder "/w/a/./b" leave "/a/./b", which yields the names a and b;
  // empty pieces and "." are dropped.
  std::string_view rest = folder.substr(root.size());
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    if (!name.empty() && name != ".") names.emplace_back(name);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  }
  return names;
}

platform::OsResult<platform::UniqueFd> open_folder_at(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return platform::UniqueFd(fd);
}

protocol::Result<platform::UniqueFd> open_level(int folder, const std::string& name, std::string_view display,
                            bool create_dirs) {
  auto fd = open_folder_at(folder, name);
  if (fd) return std::move(*fd);
  // Without create_dirs, every open failure, not only ENOENT, is reported as a missing parent.
  if (!create_dirs) return fail(missing_parent_error(display));
  // Only a missing name is created; any other open error is reported as io_error.
  if (fd.error() != ENOENT) return fail(io_error(display, fd.error()));
  // Another writer may make the same folder first; that is no failure.
  if (::mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST) {
    return fail(io_error(display, errno));
  }
  // The level is opened again relative to the level above, so a folder another writer made first
  // is used just the same.
  fd = open_folder_at(folder, name);
  if (!fd) return fail(io_error(display, fd.error()));
  return std::move(*fd);
}

}  // namespace

protocol::Result<platform::UniqueFd> open_parent_folder(std::string_view root, const std::string& folder,
                                    std::string_view display, bool create_dirs) {
  const auto names = names_below(root, folder);
  if (!names) return open_checked(root, folder, display, OpenMode::Folder);
  auto current = open_checked(root, std::string(root), display, OpenMode::Folder);
  for (const std::string& name : *names) {
    // If the root handle failed, the loop stops and that error is returned.
    if (!current) break;
    auto next = open_level(current->get(), name, display, create_dirs);
    if (!next) return fail(std::move(next.error()));
    // Each level is checked as soon as it is opened, so it is checked before it serves as the base
    // for the next openat.
    if (auto checked = check_handle_path(root, next->get()); !checked) {
      return fail(std::move(checked.error()));
    }
    current = std::move(*next);
  }
  return current;
}

}  // namespace orvex::runtime
