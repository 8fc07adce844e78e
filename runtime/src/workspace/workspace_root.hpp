// The workspace root: the one folder every request is confined to, chosen
// once at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// Folders that may not be the workspace: the user's home folder (refused
// only itself) and the system folders (refused with everything below them).
struct RootRules {
  std::optional<std::string> home;
  std::vector<std::string> system_dirs;
};

// HOME of this process and the fixed list of system folders (/bin, /boot,
// /dev, /etc, /lib, /lib32, /lib64, /libx32, /proc, /run, /sbin, /sys, /usr).
RootRules process_root_rules();

// INTERNAL, not retryable, details {"reason": reason}.
protocol::RuntimeError root_error(std::string_view reason, std::string message);

// The canonical form of `root` (absolute, links resolved, no trailing "/"),
// or the reason it must not be the workspace. A home or system folder that
// is unset or cannot be canonicalised is not checked.
protocol::Result<std::string> validate_workspace_root(const std::string& root, const RootRules& rules);

// The same with the rules of this process.
protocol::Result<std::string> validate_workspace_root(const std::string& root);

}  // namespace orvex::runtime
