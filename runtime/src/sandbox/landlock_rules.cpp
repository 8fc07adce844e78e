/*
 * Turns a workspace profile and a Landlock ABI version into an ordered list of path rules and then
 * into a ruleset descriptor. sandbox_path_rules masks each fixed set of rights with what the ABI
 * handles. build_ruleset creates the ruleset with TCP and scope handling chosen by the same ABI,
 * then opens each path with O_PATH and adds its rule. It relies on the workspace and the profile
 * folder being the first two rules.
 */
#include "sandbox/landlock_rules.hpp"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "sandbox/landlock.hpp"

using orvex::protocol::Result;
using orvex::protocol::os_error_text;

using orvex::platform::UniqueFd;

namespace orvex::runtime {

namespace {

constexpr std::array<std::string_view, 9> kSystemFolders = {
    "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc", "/opt"};
constexpr std::array<std::string_view, 5> kDevices = {"/dev/null", "/dev/zero", "/dev/full",
                                                      "/dev/random", "/dev/urandom"};

// Every set below is masked with the ABI's handled rights before use, e.g. under ABI 2
// kDeviceRights loses kTruncate and kIoctlDev and keeps read and write.
constexpr std::uint64_t kReadExecute =
    landlock::kExecute | landlock::kReadFile | landlock::kReadDir;
constexpr std::uint64_t kRead = landlock::kReadFile | landlock::kReadDir;
constexpr std::uint64_t kDeviceRights = landlock::kReadFile | landlock::kWriteFile |
                                        landlock::kTruncate | landlock::kIoctlDev;

}  // namespace

std::vector<PathRule> sandbox_path_rules(const WorkspaceProfile& profile, int abi) {
  const std::uint64_t handled = landlock::handled_fs_rights(abi);
  // These two must stay first: build_ruleset treats indexes 0 and 1 as the folders that may not be
  // skipped.
  std::vector<PathRule> rules{{profile.workspace, handled}, {profile.folder, handled}};
  for (std::string_view folder : kSystemFolders)
    rules.push_back({std::string(folder), kReadExecute & handled});
  rules.push_back({"/proc", kRead & handled});
  for (std::string_view device : kDevices)
    rules.push_back({std::string(device), kDeviceRights & handled});
  return rules;
}

Result<UniqueFd> build_ruleset(const WorkspaceProfile& profile, int abi) {
  // Handled but never allowed by any rule, so from ABI 4 on every TCP bind and connect is refused.
  const std::uint64_t net = abi >= 4 ? landlock::kNetBindTcp | landlock::kNetConnectTcp : 0;
  const std::uint64_t scopes =
      abi >= 6 ? landlock::kScopeAbstractUnixSocket | landlock::kScopeSignal : 0;
  UniqueFd ruleset(landlock::create_ruleset(landlock::handled_fs_rights(abi), net, scopes));
  if (!ruleset.valid())
    return fail(sandbox_driver_error("landlock_create_ruleset", os_error_text(errno)));
  const std::vector<PathRule> rules = sandbox_path_rules(profile, abi);
  for (std::size_t index = 0; index < rules.size(); ++index) {
    const PathRule& rule = rules[index];
    // Depends on the order fixed by sandbox_path_rules.
    const bool own_folder = index < 2;  // the workspace and the profile folder
    UniqueFd target(::open(rule.path.c_str(), O_PATH | O_CLOEXEC));
    if (!target.valid()) {
      // Not on this machine, or out of this user's reach.
      if (!own_folder && (errno == ENOENT || errno == ENOTDIR || errno == EACCES)) continue;
      return fail(sandbox_driver_error("landlock_add_rule", rule.path + ": " + os_error_text(errno)));
    }
    if (landlock::add_path_rule(ruleset.get(), target.get(), rule.rights) != 0)
      return fail(sandbox_driver_error("landlock_add_rule", rule.path + ": " + os_error_text(errno)));
  }
  // On every earlier return the ruleset and target descriptors are closed by UniqueFd.
  return ruleset;
}

}  // namespace orvex::runtime
