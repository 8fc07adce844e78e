// The kernel's Landlock ABI version, asked the one way both programs use:
// the runtime to decide what its sandbox can confine, the client to decide
// whether to start the runtime with its OS sandbox.
#pragma once

namespace orvex::platform {

// 0 when Landlock is missing or disabled.
int landlock_abi_version();

}  // namespace orvex::platform
