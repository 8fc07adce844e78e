// Waiting on a descriptor (a pidfd, a pipe) against a deadline and a
// CancelToken at once, without holding a thread in a condition variable.
#pragma once

#include "kit/cancel_token.hpp"
#include "kit/deadline.hpp"

namespace orvex::runtime {

// Which of the three were ready when the wait ended; at least one is.
struct FdWaitReady {
  bool fd = false;         // readable, hung up or in error
  bool deadline = false;   // the deadline has passed
  bool cancelled = false;  // the token has fired
};

// Waits until `fd` is ready, `deadline` passes or `token` (may be null) fires.
FdWaitReady wait_fd_ready(int fd, const Deadline& deadline, const CancelToken* token);

}  // namespace orvex::runtime
