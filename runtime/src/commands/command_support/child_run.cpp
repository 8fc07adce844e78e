#include "commands/command_support/child_run.hpp"

#include "kit/token_interrupt.hpp"
#include "platform/child_race.hpp"

namespace orvex::runtime {

namespace {

// A pump's result; a pump that failed or was dropped counts as empty.
PumpResult pump_result(WaitResult<JobOutcome<PumpResult>>& waited) {
  auto* outcome = std::get_if<0>(&waited);
  if (outcome == nullptr || !*outcome) return {};
  return std::move(**outcome);
}

// What stopped a pump wait: true for the deadline, false for the
// cancellation, none when the pump ended.
std::optional<bool> stopped_by(const WaitResult<JobOutcome<PumpResult>>& waited) {
  if (std::holds_alternative<TimedOut>(waited)) return true;
  if (std::holds_alternative<Cancelled>(waited)) return false;
  return std::nullopt;
}

// After the deadline or the cancellation: the tree is killed, its pipes
// drained, and the run answers the time-out or the cancellation.
protocol::RuntimeError stop_run(const ChildHandle& child, ChildPumps& pumps, OutputPumpState& state,
                      bool timed_out, const protocol::RuntimeError& timeout_error) {
  if (protocol::Status killed = kill_tree(child); !killed) {
    state.abandon.cancel();
    return std::move(killed.error());
  }
  drain_after_kill(pumps, state);
  return timed_out ? timeout_error : protocol::cancelled_error();
}

}  // namespace

ChildPumps start_pumps(ChildHandle& child, const std::shared_ptr<OutputPumpState>& state) {
  const auto pump = [&state](platform::UniqueFd reader, std::string_view name) {
    return spawn_blocking([reader = std::move(reader), name, state]() mutable {
      return output_pump(std::move(reader), name, state);
    });
  };
  JobHandle<PumpResult> out = pump(child.take_stdout(), "stdout");
  JobHandle<PumpResult> err = pump(child.take_stderr(), "stderr");
  return {std::move(out), std::move(err)};
}

void drain_after_kill(ChildPumps& pumps, OutputPumpState& state) {
  const Deadline deadline = deadline_after(kDrainAfterKill);
  (void)pumps.out.wait(deadline);
  (void)pumps.err.wait(deadline);
  state.abandon.cancel();
  (void)pumps.out.wait();
  (void)pumps.err.wait();
}

protocol::Result<ChildRunEnd> run_child_to_end(ChildHandle& child,
                                     const std::shared_ptr<OutputPumpState>& state,
                                     std::chrono::nanoseconds timeout, const CancelToken& cancel,
                                     const protocol::RuntimeError& timeout_error) {
  ChildPumps pumps = start_pumps(child, state);
  const Deadline deadline = deadline_after(timeout);
  const TokenInterrupt interrupt(cancel);
  const platform::ChildRaceWinner winner = platform::race_child(child, deadline, &interrupt);
  if (winner != platform::ChildRaceWinner::ChildEnded)
    return fail(stop_run(child, pumps, *state,
                         winner == platform::ChildRaceWinner::DeadlinePassed, timeout_error));
  protocol::Result<ExitStatus> status = wait_child(child);
  if (!status) {
    state->abandon.cancel();
    return fail(std::move(status.error()));
  }
  // The child has ended, but a descendant may still hold its pipes.
  auto out = pumps.out.wait(deadline, &cancel);
  if (auto timed_out = stopped_by(out))
    return fail(stop_run(child, pumps, *state, *timed_out, timeout_error));
  auto err = pumps.err.wait(deadline, &cancel);
  if (auto timed_out = stopped_by(err))
    return fail(stop_run(child, pumps, *state, *timed_out, timeout_error));
  return ChildRunEnd{*status, pump_result(out), pump_result(err)};
}

}  // namespace orvex::runtime
