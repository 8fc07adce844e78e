// Waiting on a descriptor (a pidfd, a pipe) against a deadline and a
// CancelToken at once, without holding a thread in a condition variable.
#pragma once

#include "kit/cancel_token.hpp"
#include "kit/deadline.hpp"
#include "platform/fd_wait.hpp"

namespace orvex::runtime {

using platform::FdWaitReady;

// Waits until `fd` is ready, `deadline` passes or `token` (may be null) fires.
FdWaitReady wait_fd_ready(int fd, const Deadline& deadline, const CancelToken* token);

}  // namespace orvex::runtime
