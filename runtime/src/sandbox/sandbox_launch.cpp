#include "sandbox/sandbox_launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "managers/child_control.hpp"
#include "platform/fd_path.hpp"
#include "sandbox/landlock_rules.hpp"

namespace orvex::runtime {

namespace {

constexpr std::array<std::string_view, 4> kSystemBinFolders = {"/usr/bin", "/bin", "/usr/sbin",
                                                               "/sbin"};

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// `path` relative to `base` when it lies at or below it ("" for itself).
std::optional<std::string> below(std::string_view base, std::string_view path) {
  if (path == base) return std::string();
  if (base == "/") return std::string(path.substr(1));
  if (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/')
    return std::string(path.substr(base.size() + 1));
  return std::nullopt;
}

std::string joined(const std::string& base, const std::string& rest) {
  return rest.empty() ? base : join_path(base, rest);
}

}  // namespace

Result<std::string> resolve_exe(std::string_view program, EnvLookup lookup) {
  const std::string text(program);
  if (text.find('/') != std::string::npos) {
    if (!is_executable_file(text))
      return fail(sandbox_driver_error("resolve_exe", "executable not found: " + text));
    // The child execs from its own working folder: a relative text is made
    // absolute here so that it runs the file that was checked.
    if (text.starts_with('/')) return text;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(text, error);
    if (error) return fail(sandbox_driver_error("resolve_exe", "executable not found: " + text));
    return absolute.string();
  }
  if (!text.empty()) {
    for (std::string_view folder : kSystemBinFolders) {
      const std::string candidate = join_path(folder, text);
      if (is_executable_file(candidate)) return candidate;
    }
    const std::string path_text = lookup_env(lookup, "PATH").value_or("");
    std::string_view path = path_text;
    while (!path.empty()) {
      const std::size_t colon = path.find(':');
      const std::string_view entry = path.substr(0, colon);
      path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
      if (!entry.starts_with('/')) continue;  // never relative to the working folder
      const std::string candidate = join_path(entry, text);
      if (is_executable_file(candidate)) return candidate;
    }
  }
  return fail(sandbox_driver_error("resolve_exe", "executable not found on PATH: " + text));
}

Result<std::string> launch_folder(const WorkspaceProfile& profile, const std::string& cwd) {
  const std::string folder = canonical_path(cwd).value_or(cwd);
  if (auto rest = below(profile.workspace, folder)) return joined(profile.link, *rest);
  if (below(profile.link, folder)) return folder;
  return fail(sandbox_driver_error("cwd_outside_workspace", folder + " workspace dışında"));
}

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
      confinement.uid_map = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1";
      confinement.gid_map = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1";
    } else {
      confinement.network = Network::SocketFilter;
    }
  }
  confinement.lock_root = support.root || confinement.network == Network::UserNamespace;
  return confinement;
}

Result<ChildHandle> launch_sandboxed(const SandboxActivation& activation,
                                     const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const ChildEnv& env) {
  const WorkspaceProfile& profile = *activation.profile;
  auto executable = resolve_exe(program);
  if (!executable) return fail(std::move(executable.error()));
  auto folder = launch_folder(profile, cwd);
  if (!folder) return fail(std::move(folder.error()));
  auto ruleset = build_ruleset(profile, activation.support.landlock_abi);
  if (!ruleset) return fail(std::move(ruleset.error()));
  ChildConfinement confinement =
      child_confinement(activation.support, activation.config.network, ruleset->get());
  if (confinement.network == ChildConfinement::Network::OwnNamespace ||
      confinement.network == ChildConfinement::Network::UserNamespace) {
    confinement.writable_folders = {profile.workspace, profile.folder};
    confinement.own_pid_namespace = true;
  }
  // git reads the profile's settings file instead of the user's own.
  ChildEnv child_env = env;
  child_env["GIT_CONFIG_GLOBAL"] = git_settings_path(profile);
  ChildSpec spec{*executable, args, *folder, {child_env.begin(), child_env.end()},
                 std::move(confinement)};
  ConfineStage stage = ConfineStage::None;
  auto child = spawn_child(spec, &stage);
  if (child) return std::move(*child);
  if (stage != ConfineStage::None)
    return fail(sandbox_driver_error(confine_stage_name(stage), os_error_text(child.error())));
  return fail(process_io_error(child.error()));
}

}  // namespace orvex::runtime
