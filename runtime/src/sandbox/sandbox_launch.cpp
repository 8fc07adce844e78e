/*
 * Plans and starts a sandboxed child. launch_sandboxed resolves the executable, maps the working
 * folder onto the profile's link, and builds the Landlock ruleset. child_confinement then picks
 * the network isolation from what the machine supports. With a namespace, plan_private_view lists
 * the folders to hide and keep writable, and the child also gets its own PID namespace. Git
 * settings and temporary files are pointed into the profile, and spawn_confined starts the child.
 * A failure in the child's confinement is reported as sandbox_driver_error named after the failed
 * stage; any other spawn failure is a process I/O error.
 */
#include "sandbox/sandbox_launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "messages/runtime_messages.hpp"
#include "platform/fd_path.hpp"
#include "platform/program_lookup.hpp"
#include "sandbox/landlock_rules.hpp"

using orvex::protocol::Result;
using orvex::protocol::os_error_text;

using orvex::platform::canonical_or_self;
using orvex::platform::find_program;
using orvex::platform::is_executable_file;
using orvex::platform::join_path;

namespace orvex::runtime {

namespace {

// Folders covered by empty ones in a sandboxed child's view: where other
// programs keep their sockets and the users their files.
constexpr std::array<std::string_view, 9> kHiddenFolders = {
    "/tmp", "/var", "/run", "/home", "/root", "/mnt", "/media", "/srv", "/dev/shm"};

// Folders whose content a sandboxed child may read; never covered.
constexpr std::array<std::string_view, 12> kVisibleFolders = {
    "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc", "/opt", "/proc", "/dev",
    "/sys"};

// `path` relative to `base` when it lies at or below it ("" for itself).
std::optional<std::string> below(std::string_view base, std::string_view path) {
  // A path equal to `base` gives "", e.g. below("/a", "/a/b/c") is "b/c", while below("/a", "/ab")
  // is nullopt because the next character is not '/'.
  if (path == base) return std::string();
  // With base "/" the path is taken to be absolute and only its first character is dropped.
  if (base == "/") return std::string(path.substr(1));
  if (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/')
    return std::string(path.substr(base.size() + 1));
  return std::nullopt;
}

std::string joined(const std::string& base, const std::string& rest) {
  // An empty rest maps the folder itself to `base` unchanged.
  return rest.empty() ? base : join_path(base, rest);
}

bool is_real_folder(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a link to a folder is not hidden.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool at_or_below(std::string_view path, std::string_view base) {
  return below(base, path).has_value();
}

// Every folder on the way to `folder`, itself included, from the top.
std::vector<std::string> folder_prefixes(const std::string& folder) {
  std::vector<std::string> prefixes;
  // "/a/b/c" gives "/a", "/a/b" and then "/a/b/c"; "/" gives nothing.
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1))
    prefixes.push_back(folder.substr(0, slash));
  if (folder != "/") prefixes.push_back(folder);
  return prefixes;
}

}  // namespace

Result<std::string> resolve_exe(std::string_view program, EnvLookup lookup) {
  const std::string text(program);
  // A program name with a slash is used as a path and never searched on PATH.
  if (text.find('/') != std::string::npos) {
    if (!is_executable_file(text))
      return fail(sandbox_driver_error("resolve_exe", "executable not found: " + text));
    // The child execs from its own working folder: a relative text is made
    // absolute here so that it runs the file that was checked.
    if (text.starts_with('/')) return text;
    std::error_code error;
    // Made absolute against the runtime's current working folder, where is_executable_file just
    // checked it.
    const std::filesystem::path absolute = std::filesystem::absolute(text, error);
    if (error) return fail(sandbox_driver_error("resolve_exe", "executable not found: " + text));
    return absolute.string();
  }
  const std::optional<std::string> path_variable = lookup_env(lookup, "PATH");
  if (auto found = find_program(text, path_variable)) return std::move(*found);
  return fail(sandbox_driver_error("resolve_exe", "executable not found on PATH: " + text));
}

Result<std::string> launch_folder(const WorkspaceProfile& profile, const std::string& cwd) {
  // Example: workspace /w, link /p/l and cwd /w/src give /p/l/src; a folder already under the link
  // is kept, and any other folder is refused.
  const std::string folder = canonical_or_self(cwd);
  if (auto rest = below(profile.workspace, folder)) return joined(profile.link, *rest);
  if (below(profile.link, folder)) return folder;
  return fail(sandbox_driver_error("cwd_outside_workspace", messages::folder_outside_workspace(folder)));
}

std::vector<std::string> hidden_folders(EnvLookup lookup) {
  std::vector<std::string> candidates(kHiddenFolders.begin(), kHiddenFolders.end());
  // HOME is added only when it is absolute, not "/", not at or inside a visible folder (e.g.
  // /usr/local/u) and not already listed.
  if (auto home = lookup_env(lookup, "HOME"); home && home->starts_with('/')) {
    const std::string folder = canonical_or_self(*home);
    const bool visible = std::any_of(kVisibleFolders.begin(), kVisibleFolders.end(),
                                     [&](std::string_view v) { return at_or_below(folder, v); });
    const bool listed = std::find(candidates.begin(), candidates.end(), folder) != candidates.end();
    if (folder != "/" && !visible && !listed) candidates.push_back(folder);
  }
  std::vector<std::string> hidden;
  for (const std::string& candidate : candidates) {
    // A candidate inside another candidate is dropped because covering the outer one hides it,
    // e.g. HOME=/home/u falls under /home; /dev/shm stays because /dev is not a candidate.
    const bool covered = std::any_of(candidates.begin(), candidates.end(), [&](const auto& other) {
      return other != candidate && at_or_below(candidate, other);
    });
    // Missing folders and links are never covered.
    if (!covered && is_real_folder(candidate)) hidden.push_back(candidate);
  }
  return hidden;
}

void plan_private_view(ChildConfinement& confinement, const WorkspaceProfile& profile,
                       EnvLookup lookup) {
  confinement.hidden_folders = hidden_folders(lookup);
  // The same two folders Landlock gives full rights.
  confinement.writable_folders = {profile.workspace, profile.folder};
  confinement.writable_parents.clear();
  // The prefixes of both folders are appended in order and duplicates are kept, e.g. a shared
  // "/home" appears twice.
  for (const std::string& folder : confinement.writable_folders)
    for (std::string& prefix : folder_prefixes(folder))
      confinement.writable_parents.push_back(std::move(prefix));
}

// Without a network cut the network stays Open; otherwise an own namespace is preferred, then a
// user namespace, then the socket filter.
ChildConfinement child_confinement(const SandboxSupport& support, bool cut_network,
                                   int ruleset_fd) {
  using Network = ChildConfinement::Network;
  ChildConfinement confinement;
  confinement.landlock_ruleset = ruleset_fd;
  if (cut_network) {
    if (support.network_namespace) {
      confinement.network = Network::OwnNamespace;
    } else if (support.user_namespace) {
      confinement.network = Network::UserNamespace;
      // Maps the effective ids to themselves, one id each, e.g. euid 1000 gives "1000 1000 1".
      confinement.uid_map = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1";
      confinement.gid_map = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1";
    } else {
      confinement.network = Network::SocketFilter;
    }
  }
  // Locking needs CAP_SETPCAP, which the child holds as root or inside its new user namespace.
  confinement.lock_root = support.root || confinement.network == Network::UserNamespace;
  return confinement;
}

Result<ChildHandle> launch_sandboxed(const SandboxActivation& activation,
                                     const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const ChildEnv& env) {
  // Only OS-mode activations reach here, so the profile is set.
  const WorkspaceProfile& profile = *activation.profile;
  auto executable = resolve_exe(program);
  if (!executable) return fail(std::move(executable.error()));
  auto folder = launch_folder(profile, cwd);
  if (!folder) return fail(std::move(folder.error()));
  // The ruleset descriptor stays open in this function until spawn_confined returns, so the number
  // handed to the child is still valid in the fork.
  auto ruleset = build_ruleset(profile, activation.support.landlock_abi);
  if (!ruleset) return fail(std::move(ruleset.error()));
  ChildConfinement confinement =
      child_confinement(activation.support, activation.config.network, ruleset->get());
  if (confinement.network == ChildConfinement::Network::OwnNamespace ||
      confinement.network == ChildConfinement::Network::UserNamespace) {
    // The socket filter gets neither the private mount view nor a PID namespace.
    plan_private_view(confinement, profile);
    confinement.own_pid_namespace = true;
  }
  // git reads the profile's settings file instead of the user's own.
  ChildEnv child_env = env;
  // The caller's variables are copied so that these two overrides apply to this child only.
  child_env["GIT_CONFIG_GLOBAL"] = git_settings_path(profile);
  // /tmp is out of reach; temporary files go to the profile folder.
  child_env["TMPDIR"] = temp_folder_path(profile);
  ChildSpec spec{*executable, args, *folder, {child_env.begin(), child_env.end()}};
  ConfineStage stage = ConfineStage::None;
  auto child = spawn_confined(std::move(spec), confinement, &stage);
  if (child) return std::move(*child);
  // A named stage means confinement failed in the child with that errno; otherwise the spawn
  // itself failed.
  if (stage != ConfineStage::None)
    return fail(sandbox_driver_error(confine_stage_name(stage), os_error_text(child.error())));
  return fail(process_io_error(child.error()));
}

}  // namespace orvex::runtime
