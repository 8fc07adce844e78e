#include "managers/terminal.hpp"

#include "child_race.hpp"
#include "executor_errors.hpp"
#include "managers/child_control.hpp"
#include "managers/child_env.hpp"
#include "managers/terminal_output.hpp"
#include "platform/blocking_job.hpp"
#include "sandbox/spawn_command.hpp"

namespace orvex::runtime {

namespace {

using PumpHandle = JobHandle<PumpResult>;

struct Pumps {
  PumpHandle out;
  PumpHandle err;
};

Pumps start_pumps(ChildHandle& child, const std::shared_ptr<TerminalOutputState>& state) {
  const auto pump = [&state](UniqueFd reader, std::string_view name) {
    return spawn_blocking([reader = std::move(reader), name, state]() mutable {
      return terminal_output_pump(std::move(reader), name, state);
    });
  };
  PumpHandle out = pump(child.take_stdout(), "stdout");
  PumpHandle err = pump(child.take_stderr(), "stderr");
  return {std::move(out), std::move(err)};
}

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

CommandOutput command_output(const ExitStatus& status, PumpResult out, PumpResult err, bool stream,
                             std::chrono::steady_clock::time_point started) {
  CommandOutput output;
  output.exit_code = status.exit_code;
  output.signal = status.signal;
  if (!stream) {
    output.stdout_text = std::move(out.text);
    output.stderr_text = std::move(err.text);
  }
  output.truncated = out.truncated || err.truncated;
  output.duration_ms = whole_millis(std::chrono::steady_clock::now() - started);
  return output;
}

// After the deadline or the cancellation: the tree is killed, its pipes
// drained to their end, and the run answers TIMEOUT or CANCELLED.
Result<CommandOutput> stop_run(const ChildHandle& child, Pumps& pumps, bool timed_out,
                               std::chrono::nanoseconds timeout) {
  if (Status killed = kill_tree(child); !killed) return fail(std::move(killed.error()));
  (void)pumps.out.wait();
  (void)pumps.err.wait();
  if (timed_out) return fail(step_timeout("terminal komutu zaman aşımına uğradı", timeout));
  return fail(cancelled_error());
}

}  // namespace

Result<CommandOutput> run_terminal(const TerminalRun& run, const CancelToken& cancel) {
  const ChildEnv env = child_env(run.env);
  auto child = spawn_shell(run.sandbox, run.root, run.shell, run.command, run.cwd, env);
  if (!child) return fail(std::move(child.error()));
  auto state = std::make_shared<TerminalOutputState>();
  state->command_id = run.command_id;
  state->sink = run.sink;
  state->request_id = run.request_id;
  state->limit = run.output_limit;
  state->stream = run.stream;
  Pumps pumps = start_pumps(*child, state);
  const auto started = std::chrono::steady_clock::now();
  const Deadline deadline = deadline_after(run.timeout);

  ChildRace race = race_child_run(*child, deadline, cancel);
  if (std::holds_alternative<DeadlineFirst>(race)) return stop_run(*child, pumps, true, run.timeout);
  if (std::holds_alternative<CancelFirst>(race)) return stop_run(*child, pumps, false, run.timeout);
  Result<ExitStatus>& status = std::get<ChildFinished>(race).status;
  if (!status) return fail(std::move(status.error()));

  // The shell has ended, but a descendant may still hold its pipes: the
  // draining stays under the same deadline and cancellation.
  auto out = pumps.out.wait(deadline, &cancel);
  if (auto timed_out = stopped_by(out)) return stop_run(*child, pumps, *timed_out, run.timeout);
  auto err = pumps.err.wait(deadline, &cancel);
  if (auto timed_out = stopped_by(err)) return stop_run(*child, pumps, *timed_out, run.timeout);
  return command_output(*status, pump_result(out), pump_result(err), run.stream, started);
}

}  // namespace orvex::runtime
