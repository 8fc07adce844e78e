// The removal of a folder with everything below it, relative to descriptors:
// the contents of each folder go before the folder itself, and a link is
// removed as the link, never entered or followed.
#pragma once

#include <string>

#include "managers/delete_steps.hpp"
#include "platform/fd_path.hpp"

namespace orvex::runtime {

// `folder_fd` is an open descriptor of the folder at the absolute path
// `folder`, which is removed last, by its path (a link put in its place is
// not a folder and is left). Entries that vanish meanwhile count as removed.
// On failure, what was removed stays removed; the errno is returned.
OsResult<void> remove_tree(int folder_fd, const std::string& folder,
                           const DeleteStepHook& hook = {});

}  // namespace orvex::runtime
