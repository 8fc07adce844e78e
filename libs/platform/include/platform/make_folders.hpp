// Making a folder path level by level, as `mkdir -p` with a mode.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/fd_path.hpp"

namespace orvex::platform {

// Makes every missing folder of the absolute `path`, each new one with
// `mode`; folders already there are kept as they are.
OsResult<void> make_folders(const std::string& path, mode_t mode = 0700);

}  // namespace orvex::platform
