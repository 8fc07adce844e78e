/*
 * Races a child's end against a deadline and a cancellation with one pidfd wait. It then maps the
 * branch index from first_ready_branch to a result.
 */
#include "commands/command_support/child_race.hpp"

#include "commands/process/child_control.hpp"
#include "kit/fd_wait.hpp"
#include "kit/random_branch.hpp"

namespace orvex::runtime {

ChildRace race_child_run(const ChildHandle& child, const Deadline& deadline,
                         const CancelToken& cancel) {
  const FdWaitReady ready = wait_fd_ready(child.pidfd(), deadline, &cancel);
  const bool branches[3] = {ready.fd, ready.deadline, ready.cancelled};
  // Index 1 means the deadline and 2 the cancellation. Any other value waits for the child.
  switch (first_ready_branch(branches)) {
    case 1: return DeadlineFirst{};
    case 2: return CancelFirst{};
    default: return ChildFinished{wait_child(child)};
  }
}

}  // namespace orvex::runtime
