#include "sandbox/sandbox_support.hpp"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <linux/seccomp.h>

#include "sandbox/landlock.hpp"

namespace orvex::runtime {

namespace {

// Whether a child can unshare `flags`: tried in a child that exits at once.
bool can_unshare(int flags) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) ::_exit(::unshare(flags) == 0 ? 0 : 1);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

SandboxSupport probe() {
  SandboxSupport support;
  support.landlock_abi = landlock::abi_version();
  support.root = ::geteuid() == 0;
  support.network_namespace = can_unshare(CLONE_NEWNET);
  support.user_namespace = !support.network_namespace && can_unshare(CLONE_NEWUSER | CLONE_NEWNET);
  // Seccomp is there when the kernel can tell the mode of this process.
  support.socket_filter = ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;
  return support;
}

}  // namespace

SandboxReport sandbox_report(const SandboxSupport& support) {
  SandboxReport report;
  report.workspace_fs = support.landlock_abi >= 1;
  // Without a namespace, Landlock's TCP rules and the socket filter together
  // leave only local sockets.
  report.network = support.network_namespace || support.user_namespace ||
                   (support.landlock_abi >= 4 && support.socket_filter);
  return report;
}

const SandboxSupport& machine_sandbox_support() {
  static const SandboxSupport support = probe();
  return support;
}

}  // namespace orvex::runtime
