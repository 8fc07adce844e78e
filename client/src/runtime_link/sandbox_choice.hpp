// The sandbox mode the client starts the runtime with: the OS sandbox
// wherever this machine can confine the runtime's children (the kernel
// offers Landlock), else the runtime's software checks alone.
#pragma once

#include <string_view>

namespace orvex::client::runtime_link {

enum class SandboxMode { Os, Software };

// Decided from the kernel's Landlock ABI, asked once.
SandboxMode machine_sandbox_mode();
SandboxMode sandbox_mode_for_abi(int landlock_abi);

// "os" / "software": the runtime's --sandbox value.
std::string_view sandbox_argument(SandboxMode mode);
// "os (Landlock)" / "software (SoftOnly)": the status snapshot's text.
std::string_view sandbox_label(SandboxMode mode);

}  // namespace orvex::client::runtime_link
