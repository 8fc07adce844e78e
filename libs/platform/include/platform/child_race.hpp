// The three-way race of a child run: the child's end, the step's deadline and
// an interrupt (the command's cancellation); and the kill of a child's tree
// that waits for the child's end.
#pragma once

#include <chrono>

#include "platform/child_process.hpp"
#include "platform/deadline.hpp"
#include "platform/wait_interrupt.hpp"

namespace orvex::platform {

enum class ChildRaceWinner { ChildEnded, DeadlinePassed, Interrupted };

// Waits for the first of the child's end, the deadline and the interrupt
// (may be null). When several are ready at once, the examination starts at a
// randomly chosen branch (child, deadline, interrupt, cyclically): none has
// priority. The child and the interrupt stay the caller's; nothing is killed
// here.
ChildRaceWinner race_child(const ChildHandle& child, const Deadline& deadline,
                           const WaitInterrupt* interrupt);

// Kills the child with all its descendants in its process group and waits up
// to `wait_limit` for the child's end. A child already gone counts as killed.
// Error: the kill's errno, or ETIMEDOUT when the child is still there after
// the wait.
OsResult<void> kill_tree_and_wait(const ChildHandle& child, std::chrono::milliseconds wait_limit);

}  // namespace orvex::platform
