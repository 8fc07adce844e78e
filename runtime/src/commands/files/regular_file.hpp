// Opening file objects without ever blocking: a path is first opened without
// access (O_PATH) and judged by fstat of that descriptor; only a regular file
// is then opened for reading, through that same descriptor. A FIFO, socket or
// device is never opened by its driver.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fd_path.hpp"
#include "platform/unique_fd.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

enum class FinalLink : std::uint8_t { Follow, NoFollow };

struct PathObject {
  platform::UniqueFd fd;            // O_PATH descriptor
  struct stat info {};    // fstat of `fd`
};

// The object at `path`, or the errno of the open or of fstat.
platform::OsResult<PathObject> look_at(const std::string& path, FinalLink link);

// Checks that `object` (a regular file) lies under `root` and opens it for
// reading; the errors of the open-handle checks.
protocol::Result<platform::UniqueFd> open_for_reading(std::string_view root, const PathObject& object,
                                  std::string_view display);

// INVALID_REQUEST "{display} normal bir dosya değil", details
// {"path": display, "reason": "not_a_regular_file"}.
protocol::RuntimeError not_regular_file_error(std::string_view display);

// INVALID_REQUEST `message`, details {"path": display, "reason": "is_directory"}.
protocol::RuntimeError is_directory_error(std::string message, std::string_view display);

}  // namespace orvex::runtime
