// A child run to its end: both pipes pumped while the child runs, the child's
// end raced against the step's deadline and the command's cancellation, then
// the draining of the pipes raced against the same two, so a descendant that
// keeps the pipes open cannot hold the run past either. Shared by terminal
// runs and git runs.
#pragma once

#include <chrono>
#include <memory>

#include "commands/command_support/child_control.hpp"
#include "commands/command_support/output_pump.hpp"
#include "kit/blocking_job.hpp"
#include "kit/cancel_token.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// How long the pipes may take to close after the tree was killed; after that
// the pumps are abandoned (only a descendant that left the process group can
// still hold them).
inline constexpr std::chrono::milliseconds kDrainAfterKill{1000};

struct ChildPumps {
  JobHandle<PumpResult> out;
  JobHandle<PumpResult> err;
};

// Takes the child's pipes and starts one pump per stream ("stdout" first).
ChildPumps start_pumps(ChildHandle& child, const std::shared_ptr<OutputPumpState>& state);

// Waits up to kDrainAfterKill for both pumps, then abandons what is left.
void drain_after_kill(ChildPumps& pumps, OutputPumpState& state);

struct ChildRunEnd {
  ExitStatus status;
  PumpResult out;  // a pump that failed counts as empty
  PumpResult err;
};

// Pumps `child` into `state` and waits for its end and its pipes' end under a
// deadline of `timeout` taken now. The deadline answers `timeout_error`, the
// cancellation cancelled_error, each after the tree is killed and drained; a
// failed kill answers its kill_tree_error, a failed wait its error.
protocol::Result<ChildRunEnd> run_child_to_end(ChildHandle& child,
                                     const std::shared_ptr<OutputPumpState>& state,
                                     std::chrono::nanoseconds timeout, const CancelToken& cancel,
                                     const protocol::RuntimeError& timeout_error);

}  // namespace orvex::runtime
