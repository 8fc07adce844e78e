// Waiting on a descriptor (a pidfd, a pipe) against a deadline and an
// interrupt at once, without holding a thread in a condition variable.
#pragma once

#include "platform/deadline.hpp"
#include "platform/wait_interrupt.hpp"

namespace orvex::platform {

// Which of the three were ready when the wait ended; at least one is.
struct FdWaitReady {
  bool fd = false;         // readable, hung up or in error
  bool deadline = false;   // the deadline has passed
  bool cancelled = false;  // the interrupt was raised
};

// Waits until `fd` is ready, `deadline` passes or `interrupt` (may be null)
// is raised. The wait runs inside a BlockingNotice.
FdWaitReady wait_fd_ready(int fd, const Deadline& deadline, const WaitInterrupt* interrupt);

}  // namespace orvex::platform
