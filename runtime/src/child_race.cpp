/*
 * Races a child's end against a deadline and a cancellation with one wait on the child's pidfd,
 * then returns one ready branch. The scan starts at a random branch, so no branch always wins.
 */
#include "child_race.hpp"

#include <random>

#include "managers/child_control.hpp"
#include "platform/fd_wait.hpp"

namespace orvex::runtime {

namespace {

std::size_t random_start(std::size_t branches) {
  thread_local std::minstd_rand generator{std::random_device{}()};
  // It is only called with 3 here, and the per-thread generator is seeded once.
  return std::uniform_int_distribution<std::size_t>(0, branches - 1)(generator);
}

}  // namespace

ChildRace race_child_run(const ChildHandle& child, const Deadline& deadline,
                         const CancelToken& cancel) {
  const FdWaitReady ready = wait_fd_ready(child.pidfd(), deadline, &cancel);
  const bool branches[3] = {ready.fd, ready.deadline, ready.cancelled};
  const std::size_t start = random_start(3);
  for (std::size_t step = 0; step < 3; ++step) {
    // For example, with start 2 and both child and deadline ready, cancel is checked first, then
    // child, so the result is ChildFinished.
    const std::size_t branch = (start + step) % 3;
    if (!branches[branch]) continue;
    if (branch == 0) return ChildFinished{wait_child(child)};
    if (branch == 1) return DeadlineFirst{};
    return CancelFirst{};
  }
  return ChildFinished{wait_child(child)};  // not reached: one branch is always ready
}

}  // namespace orvex::runtime
