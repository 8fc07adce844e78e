// Replacing a small file whole: a new file beside it with the content and the
// mode, flushed, renamed over the target, and the folder flushed, so readers
// see the old file or the new one and never a mix.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

namespace orvex::platform {

// Error: the errno of the failing call. The temporary file is removed on
// every failure.
std::expected<void, int> replace_file(const std::string& path, std::string_view content, mode_t mode);

}  // namespace orvex::platform
