/*
 * Keeps a descriptor only when it points inside the workspace. open_checked opens the path with
 * the flags from open_flags, and check_handle_path asks platform::fd_path where the descriptor
 * really points. The descriptor is refused unless is_under_root holds; only after that does
 * readable reopen a regular file or folder for reading. Open failures go through open_error, which
 * maps the errno kind to NOT_FOUND, PERMISSION_DENIED or a retryable IO_ERROR.
 */
#include "workspace/handle_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "messages/runtime_messages.hpp"
#include "platform/fd_path.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

// Any other kind, unknown ones included, becomes IO_ERROR, which open_error marks retryable.
protocol::ErrorCode open_error_code(std::string_view kind) {
  if (kind == "NotFound") return protocol::ErrorCode::NotFound;
  if (kind == "PermissionDenied") return protocol::ErrorCode::PermissionDenied;
  return protocol::ErrorCode::IoError;
}

int open_flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::Folder: return O_DIRECTORY;
    case OpenMode::FileFollow: return 0;
    case OpenMode::FileNoFollow: return O_NOFOLLOW;
  }
  // Reached only for a value outside the three enumerators; such a value is opened as in
  // FileNoFollow.
  return O_NOFOLLOW;
}

// A checked O_PATH descriptor of a regular file or folder opened again for
// reading; every other kind of object stays an O_PATH descriptor.
protocol::Result<platform::UniqueFd> readable(platform::UniqueFd fd, std::string_view display) {
  // The kind comes from fstat on the descriptor itself, so the object already checked decides the
  // reopen, not the path text.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(open_error(display, errno));
  int flags = 0;
  if (S_ISREG(info.st_mode)) {
    flags = O_RDONLY;
  } else if (S_ISDIR(info.st_mode)) {
    flags = O_RDONLY | O_DIRECTORY;
  } else {
    return fd;
  }
  auto reopened = platform::reopen_fd(fd.get(), flags);
  if (!reopened) return fail(open_error(display, reopened.error()));
  return std::move(*reopened);
}

}  // namespace

// Example: root "/a/ws" accepts "/a/ws" and "/a/ws/x" but not "/a/ws2", because the byte after the
// prefix must be "/". A root that ends in "/" needs no such byte, and an empty root accepts
// nothing.
bool is_under_root(std::string_view root, std::string_view path) {
  if (root.empty() || !path.starts_with(root)) return false;
  if (path.size() == root.size()) return true;
  return root.back() == '/' || path[root.size()] == '/';
}

protocol::RuntimeError open_error(std::string_view display, int error_number) {
  const std::string_view kind = protocol::io_error_kind(error_number);
  const protocol::ErrorCode code = open_error_code(kind);
  return protocol::RuntimeError{code, std::string(display) + ": " + protocol::os_error_text(error_number),
                      code == protocol::ErrorCode::IoError, protocol::Json{{"path", display}, {"kind", kind}}};
}

protocol::Result<std::string> check_handle_path(std::string_view root, int fd) {
  auto path = platform::fd_path(fd);
  if (!path) {
    return fail(protocol::RuntimeError{protocol::ErrorCode::IoError,
                             messages::handle_path_unreadable(protocol::os_error_text(path.error())), true,
                             protocol::Json{{"reason", "handle_path_unavailable"},
                                  {"kind", protocol::io_error_kind(path.error())}}});
  }
  if (!is_under_root(root, *path)) {
    return fail(protocol::RuntimeError{protocol::ErrorCode::PathOutsideWorkspace,
                             messages::handle_escaped(text::utf8_lossy(*path)), false,
                             protocol::Json{{"reason", "handle_escape"}}});
  }
  return std::move(*path);
}

protocol::Result<platform::UniqueFd> open_checked(std::string_view root, const std::string& path,
                              std::string_view display, OpenMode mode) {
  // The containment check runs before readable() reopens anything, so a descriptor pointing
  // outside the root is never reopened for reading.
  auto fd = platform::open_path_fd(path, open_flags(mode));
  if (!fd) return fail(open_error(display, fd.error()));
  // On refusal the descriptor is closed by its owner going out of scope.
  if (auto checked = check_handle_path(root, fd->get()); !checked) {
    return fail(std::move(checked.error()));
  }
  return readable(std::move(*fd), display);
}

}  // namespace orvex::runtime
