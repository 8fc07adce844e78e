// The empty hooks folder through which every git run switches repository
// hooks off (-c core.hooksPath=<folder>). It lives in a private folder of the user,
// never in the shared temporary folder, where another user could fill it:
//
//   <base>/orvex-runtime/empty-hooks
//
// <base> is $XDG_RUNTIME_DIR when set and absolute, else $XDG_CACHE_HOME when
// set and absolute, else $HOME/.cache. Missing levels are made with mode
// 0700. Before each use the two levels of our own are opened without
// following a link and must be folders owned by this user with mode exactly
// 0700; the hooks folder must also be empty. It is left behind for the next
// run.
#pragma once

#include <optional>
#include <string>

#include "commands/command_support/child_env.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// The base folder chosen from the environment read through `lookup` (null:
// the process's own), or none when no candidate is set and absolute.
std::optional<std::string> hooks_base_dir(EnvLookup lookup = nullptr);

// The checked hooks folder's path, or hooks_dir_unavailable.
protocol::Result<std::string> empty_hooks_dir(EnvLookup lookup = nullptr);

}  // namespace orvex::runtime
