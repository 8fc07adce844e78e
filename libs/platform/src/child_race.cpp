/*
 * Races a child's end against a deadline and an interrupt through one descriptor wait, and kills a
 * child's group while bounding the wait for its end.
 */
#include "platform/child_race.hpp"

#include <cerrno>

#include "platform/fd_wait.hpp"
#include "platform/random_branch.hpp"

namespace orvex::platform {

ChildRaceWinner race_child(const ChildHandle& child, const Deadline& deadline,
                           const WaitInterrupt* interrupt) {
  const FdWaitReady ready = wait_fd_ready(child.pidfd(), deadline, interrupt);
  const bool branches[3] = {ready.fd, ready.deadline, ready.cancelled};
  // If the fd and the deadline are both ready and the draw starts at 1, DeadlinePassed wins. Index
  // 0 falls to the default branch.
  switch (first_ready_branch(branches)) {
    case 1: return ChildRaceWinner::DeadlinePassed;
    case 2: return ChildRaceWinner::Interrupted;
    default: return ChildRaceWinner::ChildEnded;
  }
}

OsResult<void> kill_tree_and_wait(const ChildHandle& child, std::chrono::milliseconds wait_limit) {
  if (auto killed = child.kill_tree(); !killed) return killed;
  // With no interrupt, only the child's end or the limit ends this wait.
  if (!wait_fd_ready(child.pidfd(), deadline_after(wait_limit), nullptr).fd)
    return std::unexpected(ETIMEDOUT);
  return {};
}

}  // namespace orvex::platform
