// Checks on open descriptors: a file tool opens the object, asks the kernel
// where the descriptor really points, and keeps it only when that place lies
// inside the workspace. The object checked is then the object used.
#pragma once

#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

enum class OpenMode {
  // A folder; links on the way and at the end are followed.
  Folder,
  // A file; a final link is followed.
  FileFollow,
  // A file; a final link is opened itself, never what it points to.
  FileNoFollow,
};

// True when `path` is `root` or lies below it. Bytes are compared exactly,
// with "/" as the only separator: "/a/ws2" and "/a/WS" are not under "/a/ws".
bool is_under_root(std::string_view root, std::string_view path);

// The error of a failed open of `display`: NOT_FOUND, PERMISSION_DENIED or
// (retryable) IO_ERROR by the kind of `error_number`; details {"path", "kind"}.
protocol::RuntimeError open_error(std::string_view display, int error_number);

// The path `fd` really points to, when it lies under `root`. Neither closes
// nor keeps the descriptor.
protocol::Result<std::string> check_handle_path(std::string_view root, int fd);

// Opens `path` (nothing is created) and checks where the descriptor points.
// A refused descriptor is closed before the error is returned.
//
// The returned descriptor is readable for a regular file and listable for a
// folder. Any other object (a FIFO, socket, device, or in FileNoFollow mode a
// link) is returned as an O_PATH descriptor: it can be examined with fstat
// but is never opened by its driver, so a FIFO never blocks.
protocol::Result<platform::UniqueFd> open_checked(std::string_view root, const std::string& path,
                              std::string_view display, OpenMode mode);

}  // namespace orvex::runtime
