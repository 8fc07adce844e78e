// The checking walk of a recursive delete: reads the whole tree below a
// folder and refuses the delete when any entry is protected or lies outside
// the workspace. Removes nothing.
#pragma once

#include <string>
#include <string_view>

#include "commands/files/delete_steps.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// `folder_fd` is an open, checked descriptor of the folder whose absolute
// path is `folder`; `root` is the canonical workspace root. Subfolders are
// reached relative to descriptors and links are never entered, so a folder
// swapped for a link during the walk fails to open instead of being followed.
protocol::Status check_delete_tree(int folder_fd, const std::string& folder, std::string_view root,
                         const DeleteStepHook& hook = {});

}  // namespace orvex::runtime
