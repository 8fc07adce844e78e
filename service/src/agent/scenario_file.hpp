// Reading a scenario file "<name>.json" from the scenarios folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace orvex::service {

// The text of the file; nothing when there is no such file; an error when it
// exists but cannot be read, is not a regular file (a symbolic link is not
// followed) or is larger than the scenario limit. `name` must be safe
// (is_safe_name); an unsafe name finds nothing.
std::expected<std::optional<std::string>, std::string> read_scenario_file(const std::filesystem::path& folder,
                                                                         const std::string& name);

}  // namespace orvex::service
