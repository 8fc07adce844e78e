// The sandbox profile of one workspace: a name derived from the workspace's
// canonical path, a private folder of its own under the user's data folder
// (the sandboxed child may write there too), and a symbolic link "orvex_ws"
// in that folder pointing at the workspace. The folder also holds the git
// settings file of the sandboxed children (see git_identity.hpp).
#pragma once

#include <string>
#include <string_view>

#include "protocol/runtime_error.hpp"
#include "sandbox/sandbox_mode.hpp"

namespace orvex::runtime {

struct WorkspaceProfile {
  std::string name;       // "orvex.fs." + 32 lowercase hex digits
  std::string workspace;  // canonical
  std::string folder;     // the profile folder
  std::string link;       // folder + "/orvex_ws"
};

// PERMISSION_DENIED, not retryable, "AppContainer FS sürücüsü: {message}",
// details {"driver": "linux_landlock", "reason": "os_sandbox_unavailable",
// "stage"}: every failure of the OS sandbox's preparation and launch.
protocol::RuntimeError sandbox_driver_error(std::string_view stage, std::string_view message);

// The git settings file of the profile: folder + "/gitconfig".
std::string git_settings_path(const WorkspaceProfile& profile);

// The temporary folder of the sandboxed children (their TMPDIR): folder +
// "/tmp", as /tmp itself is out of their reach.
std::string temp_folder_path(const WorkspaceProfile& profile);

// "orvex.fs." + the first 16 bytes of SHA-256 over the path, in hex.
std::string profile_name(std::string_view canonical_workspace);

// The folder under which profile folders live: $XDG_DATA_HOME (absolute)
// else $HOME/.local/share, then "orvex/sandbox"; none without either.
std::optional<std::string> profiles_base(EnvLookup lookup = nullptr);

// Canonicalises the workspace, makes the profile folder (mode 0700), the
// link, the temporary folder and the git settings file with the user's
// identity. Preparations are serialised within the runtime, and a link that
// already points at the workspace is kept. Stages: "canonicalize_workspace",
// "profile_folder", "mklink_junction".
protocol::Result<WorkspaceProfile> prepare_workspace_profile(const std::string& root,
                                                   EnvLookup lookup = nullptr);

}  // namespace orvex::runtime
