// Removing a folder tree relative to an open folder, never following a link.
#pragma once

#include <string>

#include "platform/fd_path.hpp"

namespace orvex::client::update {

// Removes `name` inside `parent_fd` with everything under it; a link is
// removed itself, never what it points to. Succeeds when the name is gone.
orvex::platform::OsResult<void> remove_tree_at(int parent_fd, const std::string& name);

}  // namespace orvex::client::update
