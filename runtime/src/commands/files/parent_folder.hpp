// Opening the folder a write target lies in. Every level is opened from the
// already checked level above it (never by its full name) and must lie under
// the workspace root; missing levels are made one at a time with mkdirat
// when the caller allows it, so no folder is ever made outside the root.
#pragma once

#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// A readable descriptor of `folder`. A level that cannot be opened fails
// without `create_dirs` with NOT_FOUND "{display}: üst dizin yok
// (create_dirs: false)", details {"path", "reason": "missing_parent"}; with
// it, a failed creation is io_error. A level outside the root fails with the
// handle check's error.
protocol::Result<platform::UniqueFd> open_parent_folder(std::string_view root, const std::string& folder,
                                    std::string_view display, bool create_dirs);

}  // namespace orvex::runtime
