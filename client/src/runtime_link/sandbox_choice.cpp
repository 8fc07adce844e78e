/*
 * Maps the kernel's Landlock ABI version to the runtime's sandbox mode, and turns a mode into its
 * command-line value or its status text.
 */
#include "runtime_link/sandbox_choice.hpp"

#include "platform/landlock_abi.hpp"

namespace orvex::client::runtime_link {

SandboxMode sandbox_mode_for_abi(int landlock_abi) {
  // An ABI of 1 or more selects Os; 0 or any negative value falls back to Software.
  return landlock_abi >= 1 ? SandboxMode::Os : SandboxMode::Software;
}

SandboxMode machine_sandbox_mode() {
  // The function-local static asks the kernel on the first call only, and later calls return the
  // stored mode.
  static const SandboxMode mode = sandbox_mode_for_abi(orvex::platform::landlock_abi_version());
  return mode;
}

std::string_view sandbox_argument(SandboxMode mode) { return mode == SandboxMode::Os ? "os" : "software"; }

std::string_view sandbox_label(SandboxMode mode) {
  return mode == SandboxMode::Os ? "os (Landlock)" : "software (SoftOnly)";
}

}  // namespace orvex::client::runtime_link
