// What this machine can enforce on a sandboxed child, read once per runtime:
// the Landlock ABI, and which way of cutting the network works here.
#pragma once

namespace orvex::runtime {

struct SandboxSupport {
  int landlock_abi = 0;            // 0: no Landlock
  bool network_namespace = false;  // unshare(CLONE_NEWNET) works as the runtime runs
  bool user_namespace = false;     // unshare(CLONE_NEWUSER | CLONE_NEWNET) works
  bool socket_filter = false;      // a seccomp filter can be installed
  bool root = false;               // effective uid 0: root's powers must be locked away

  bool operator==(const SandboxSupport&) const = default;
};

// What the backend can guarantee with that support.
struct SandboxReport {
  bool os_enforced = true;
  bool workspace_fs = false;  // file access confined to the workspace
  bool network = false;       // cut off from the network
};

SandboxReport sandbox_report(const SandboxSupport& support);

// Probes the kernel (the namespaces in a short-lived forked child) the first
// time; later calls answer the same.
const SandboxSupport& machine_sandbox_support();

}  // namespace orvex::runtime
