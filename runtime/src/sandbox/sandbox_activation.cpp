#include "sandbox/sandbox_activation.hpp"

namespace orvex::runtime {

Result<SandboxActivation> activate_sandbox(const SandboxConfig& config, const std::string&) {
  if (!config.os_enforced) return SandboxActivation{config};
  if (!config.workspace_fs) return fail(sandbox_unavailable(false, config.network, false, false));
  // No backend can confine the child yet: nothing is confined, nothing cut off.
  return fail(sandbox_unavailable(true, config.network, false, false));
}

RuntimeError sandbox_unavailable(bool required_workspace_fs, bool required_network,
                                 bool actual_workspace_fs, bool actual_network) {
  RuntimeError error = runtime_error(
      ErrorCode::PermissionDenied,
      "OS sandbox zorunlu ancak bu hostta henüz kurulamadı / sürücü yok (fail-closed)");
  return with_details(std::move(error), Json{{"actual_network", actual_network},
                                             {"actual_workspace_fs", actual_workspace_fs},
                                             {"reason", "os_sandbox_unavailable"},
                                             {"request_mode", "OsEnforced"},
                                             {"required_network", required_network},
                                             {"required_workspace_fs", required_workspace_fs}});
}

}  // namespace orvex::runtime
