// The removal of everything below a folder, relative to descriptors: the
// contents of each folder go before the folder itself, and a link is removed
// as the link, never entered or followed.
#pragma once

#include <string>

#include "commands/files/delete_steps.hpp"
#include "platform/fd_path.hpp"

namespace orvex::runtime {

// Removes everything below the folder `folder_fd` (absolute path `folder`,
// used for the hook), which itself stays: its caller removes it by name from
// its checked parent. Entries that vanish meanwhile count as removed. On
// failure, what was removed stays removed; the errno is returned.
platform::OsResult<void> empty_tree(int folder_fd, const std::string& folder,
                          const DeleteStepHook& hook = {});

}  // namespace orvex::runtime
