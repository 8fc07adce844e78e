#include "platform/fd_wait.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/blocking_notice.hpp"
#include "platform/unique_fd.hpp"

namespace orvex::platform {

namespace {

// Milliseconds poll() may sleep: until the deadline, rounded up so the wait
// never wakes just before it; -1 without a deadline.
int poll_timeout(const Deadline& deadline) {
  if (!deadline) return -1;
  const auto left = *deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

FdWaitReady wait_fd_ready(int fd, const Deadline& deadline, const WaitInterrupt* interrupt) {
  const BlockingNotice blocking;
  // The interrupt wakes the poll through an eventfd; the watch goes before
  // the descriptor, so the callback never writes to a closed one.
  UniqueFd wake;
  std::shared_ptr<void> watch;
  if (interrupt != nullptr) {
    wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    watch = interrupt->on_raise([wake_fd = wake.get()] {
      const std::uint64_t one = 1;
      if (wake_fd >= 0) (void)!::write(wake_fd, &one, sizeof one);
    });
  }
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake.get(), POLLIN, 0}};
  const nfds_t count = wake.valid() ? 2 : 1;
  // Without an eventfd (none could be made) the interrupt is looked at every 50 ms.
  const bool watch_interrupt = interrupt != nullptr && !wake.valid();
  while (true) {
    FdWaitReady ready;
    int timeout = poll_timeout(deadline);
    if (watch_interrupt && (timeout < 0 || timeout > 50)) timeout = 50;
    const int polled = ::poll(fds, count, timeout);
    if (polled < 0 && errno != EINTR) ready.fd = true;  // let the caller meet the error
    if (polled > 0) ready.fd = (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    ready.deadline = deadline_passed(deadline);
    ready.cancelled = interrupt != nullptr && interrupt->raised();
    if (ready.fd || ready.deadline || ready.cancelled) return ready;
  }
}

}  // namespace orvex::platform
