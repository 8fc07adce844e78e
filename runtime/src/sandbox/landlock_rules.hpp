// The Landlock ruleset of a sandboxed child: every file right the kernel
// knows is handled, and only these are allowed:
//   the workspace and the profile folder        everything
//   /usr /bin /sbin /lib* /etc /opt              read and execute
//   /proc                                        read
//   /dev/null /dev/zero /dev/full /dev/random /dev/urandom  read and write
// Nothing else: not the home folder, /tmp, /var, /root or /run. Where the ABI
// has them, TCP bind and connect are handled with no port allowed, and
// abstract unix sockets and signals are scoped to the child's own domain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"
#include "protocol/runtime_error.hpp"
#include "sandbox/workspace_profile.hpp"

namespace orvex::runtime {

struct PathRule {
  std::string path;
  std::uint64_t rights = 0;  // already limited to what `abi` handles

  bool operator==(const PathRule&) const = default;
};

// The rules above for `profile` under `abi`, in that order.
std::vector<PathRule> sandbox_path_rules(const WorkspaceProfile& profile, int abi);

// Builds the ruleset (close-on-exec). A path other than the workspace and the
// profile folder that is missing or out of reach is skipped; any other
// failure is sandbox_driver_error with stage "landlock_create_ruleset" or
// "landlock_add_rule".
protocol::Result<platform::UniqueFd> build_ruleset(const WorkspaceProfile& profile, int abi);

}  // namespace orvex::runtime
