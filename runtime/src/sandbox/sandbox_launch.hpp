// Starting a child inside the OS sandbox: the program is found without
// looking in the working folder, the working folder must lie in the
// workspace (it is reached through the profile's link), the Landlock ruleset
// is built, and the child confines itself before its exec.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/command_support/child_control.hpp"
#include "commands/command_support/child_env.hpp"
#include "protocol/runtime_error.hpp"
#include "sandbox/child_confinement.hpp"
#include "sandbox/sandbox_activation.hpp"

namespace orvex::runtime {

// The executable a program text names. A text with "/" must name an
// executable file ("executable not found: {program}"); a relative one is
// taken from the runtime's working folder and answered absolute. A bare
// name is looked up by find_program in the runtime's PATH ("executable not
// found on PATH: {program}"). Stage "resolve_exe".
protocol::Result<std::string> resolve_exe(std::string_view program, EnvLookup lookup = nullptr);

// Where the child starts: `cwd` (made canonical when it can be) mapped onto
// the profile's link when it lies in the workspace, kept when it lies under
// the link, else refused with stage "cwd_outside_workspace".
protocol::Result<std::string> launch_folder(const WorkspaceProfile& profile, const std::string& cwd);

// The confinement a child gets with that support: the network cut through a
// network namespace, else a user namespace, else Landlock's TCP rules and
// the socket filter; root locked away whenever the child may hold
// capabilities.
ChildConfinement child_confinement(const SandboxSupport& support, bool cut_network,
                                   int ruleset_fd);

// The folders a sandboxed child inside a mount namespace sees covered by
// empty ones: those of /tmp, /var, /run, /home, /root, /mnt, /media, /srv,
// /dev/shm and the home folder (from `lookup`'s HOME) that are real folders,
// none below another of them, none of the folders it may read.
std::vector<std::string> hidden_folders(EnvLookup lookup = nullptr);

// Fills the mount plan of `confinement`: the hidden folders, the workspace
// and the profile folder as its writable folders, and the folders on the way
// to them.
void plan_private_view(ChildConfinement& confinement, const WorkspaceProfile& profile,
                       EnvLookup lookup = nullptr);

// Starts `program` confined by `activation` (which holds a profile). The
// child's failed confinement step is sandbox_driver_error with that step's
// stage; a failed exec is process_io_error.
protocol::Result<ChildHandle> launch_sandboxed(const SandboxActivation& activation,
                                     const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const ChildEnv& env);

}  // namespace orvex::runtime
