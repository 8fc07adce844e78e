// The three-way race of a child run: the child's end, the step's deadline and
// the command's cancellation.
#pragma once

#include <variant>

#include "kit/cancel_token.hpp"
#include "platform/child_process.hpp"
#include "kit/deadline.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct ChildFinished {
  protocol::Result<ExitStatus> status;  // the exit status, or the wait's error
};
struct DeadlineFirst {};
struct CancelFirst {};

using ChildRace = std::variant<ChildFinished, DeadlineFirst, CancelFirst>;

// Waits for the first of the child's end, the deadline and the cancellation.
// When several are ready at once, the examination starts at a randomly chosen
// branch (child, deadline, cancellation, cyclically): none has priority. The
// child and the token stay the caller's; nothing is killed here.
ChildRace race_child_run(const ChildHandle& child, const Deadline& deadline,
                         const CancelToken& cancel);

}  // namespace orvex::runtime
