/*
 * Implements ChildHandle over the child's pidfd. Status reads use waitid with WNOWAIT and leave
 * the child a zombie, so its pid and group id stay reserved; only release() reaps it, after
 * killing the group and removing it from the registry.
 */
#include "platform/child_process.hpp"

#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

#include "platform/child_registry.hpp"

namespace orvex::platform {

namespace {

// waitid on the pidfd; WNOWAIT leaves the child a zombie.
int wait_on(int pidfd, int flags, siginfo_t& info) {
  info = {};
  while (true) {
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, flags) == 0) return 0;
    // EINTR retries the wait; any other failure returns its errno, and 0 means `info` was filled.
    if (errno != EINTR) return errno;
  }
}

}  // namespace

ChildHandle::ChildHandle(pid_t pid, UniqueFd pidfd, UniqueFd stdout_read, UniqueFd stderr_read,
                         UniqueFd stdin_write)
    : pid_(pid),
      pidfd_(std::move(pidfd)),
      stdout_(std::move(stdout_read)),
      stderr_(std::move(stderr_read)),
      stdin_(std::move(stdin_write)) {}

ChildHandle::ChildHandle(ChildHandle&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      stdin_(std::move(other.stdin_)) {}

ChildHandle& ChildHandle::operator=(ChildHandle&& other) noexcept {
  if (this != &other) {
    // Assigning over a live handle first kills and reaps its current child.
    release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    stdin_ = std::move(other.stdin_);
  }
  return *this;
}

bool ChildHandle::has_exited() const {
  pollfd entry{pidfd_.get(), POLLIN, 0};
  // A zero timeout only checks: the pidfd is readable once the child has ended, and a poll error
  // also gives false.
  return ::poll(&entry, 1, 0) > 0;
}

OsResult<ExitStatus> ChildHandle::wait() const {
  siginfo_t info;
  if (const int error = wait_on(pidfd_.get(), WEXITED | WNOWAIT, info); error != 0)
    return std::unexpected(error);
  ExitStatus status;
  // A normal exit(3) gives exit_code 3; any other code, such as a kill by a signal, puts the
  // signal number in `signal`.
  if (info.si_code == CLD_EXITED) status.exit_code = info.si_status;
  else status.signal = info.si_status;
  return status;
}

OsResult<void> ChildHandle::kill_tree() const {
  // The negative pid targets the process group, whose id equals the child's pid.
  if (::kill(-pid_, SIGKILL) == 0 || errno == ESRCH) return {};
  return std::unexpected(errno);
}

void ChildHandle::release() {
  if (pid_ < 0) return;
  (void)kill_tree();
  // This must come before the reap: once reaped, the id may be reused and the exit sweep could
  // kill another group.
  unregister_child_group(pid_);
  siginfo_t info;
  (void)wait_on(pidfd_.get(), WEXITED, info);
  pid_ = -1;
  pidfd_.reset();
  stdout_.reset();
  stderr_.reset();
  stdin_.reset();
}

}  // namespace orvex::platform
