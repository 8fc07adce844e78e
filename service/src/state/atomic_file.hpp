// Replacing a file's content atomically: a temporary file beside it,
// written and flushed to disk, renamed over the target, the folder flushed.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::service {

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target, std::string_view content);

// The whole file; none when it does not exist.
std::expected<std::optional<std::string>, std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace orvex::service
