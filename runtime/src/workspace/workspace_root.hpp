// The workspace root: the one folder every request is confined to.
#pragma once

#include <string>

#include "runtime_error.hpp"

namespace orvex::runtime {

// The canonical absolute path of the workspace folder, or the reason it must
// not be used.
Result<std::string> validate_workspace_root(const std::string& workspace);

}  // namespace orvex::runtime
