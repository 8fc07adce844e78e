/*
 * Decides whether a child may start and under which confinement, and refuses OS-enforced mode
 * rather than run a child unconfined. The requested configuration is checked first, then the
 * machine's report, and prepare_workspace_profile is reached only after both checks pass.
 */
#include "sandbox/sandbox_activation.hpp"

#include "messages/runtime_messages.hpp"

using orvex::protocol::Result;
using orvex::protocol::ErrorCode;
using orvex::protocol::Json;
using orvex::protocol::RuntimeError;
using orvex::protocol::runtime_error;
using orvex::protocol::with_details;

namespace orvex::runtime {

Result<SandboxActivation> activate_sandbox(const SandboxConfig& config, const std::string& root,
                                           const SandboxSupport& support) {
  // Software mode keeps an empty report and support and probes nothing.
  if (!config.os_enforced) return SandboxActivation{config, std::nullopt, {}, {}};
  // OS mode without workspace confinement is refused before probing, so both actual values are
  // reported false.
  if (!config.workspace_fs) return fail(sandbox_unavailable(false, config.network, false, false));
  const SandboxReport report = sandbox_report(support);
  // Network support matters only when the configuration asks to cut the network.
  if (!report.workspace_fs || (config.network && !report.network))
    return fail(sandbox_unavailable(true, config.network, report.workspace_fs, report.network));
  auto profile = prepare_workspace_profile(root);
  if (!profile) return fail(std::move(profile.error()));
  return SandboxActivation{config, std::move(*profile), report, support};
}

Result<SandboxActivation> activate_sandbox(const SandboxConfig& config, const std::string& root) {
  // Returning here skips machine_sandbox_support entirely in software mode.
  if (!config.os_enforced) return SandboxActivation{config, std::nullopt, {}, {}};
  return activate_sandbox(config, root, machine_sandbox_support());
}

RuntimeError sandbox_unavailable(bool required_workspace_fs, bool required_network,
                                 bool actual_workspace_fs, bool actual_network) {
  RuntimeError error = runtime_error(
      ErrorCode::PermissionDenied,
      std::string(messages::kOsSandboxUnavailable));
  // The details carry what was asked and what the machine has, so a caller can tell which
  // requirement failed.
  return with_details(std::move(error), Json{{"actual_network", actual_network},
                                             {"actual_workspace_fs", actual_workspace_fs},
                                             {"reason", "os_sandbox_unavailable"},
                                             {"request_mode", "OsEnforced"},
                                             {"required_network", required_network},
                                             {"required_workspace_fs", required_workspace_fs}});
}

}  // namespace orvex::runtime
