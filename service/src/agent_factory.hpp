// The run driver of the program: the scripted agent reading its scenarios
// from an optional folder.
#pragma once

#include <filesystem>
#include <optional>

#include "service.hpp"

namespace orvex::service {

RunDriverFactory scripted_agent_factory(std::optional<std::filesystem::path> scenarios);

}  // namespace orvex::service
