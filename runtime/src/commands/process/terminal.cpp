/*
 * Runs one terminal command to its end. run_terminal spawns the shell with the filtered
 * environment, hands the child and a pump state built from the request to run_child_to_end, and
 * shapes the child's end into a CommandOutput. A spawn failure, a timeout, a cancellation or a
 * failed kill comes back as the call's error instead.
 */
#include "commands/process/terminal.hpp"

#include "commands/command_support/executor_errors.hpp"
#include "commands/command_support/child_env.hpp"
#include "commands/command_support/child_run.hpp"
#include "messages/runtime_messages.hpp"
#include "sandbox/spawn_command.hpp"

namespace orvex::runtime {

namespace {

std::shared_ptr<OutputPumpState> output_state(const TerminalRun& run) {
  auto state = std::make_shared<OutputPumpState>();
  state->command_id = run.command_id;
  state->sink = run.sink;
  state->request_id = run.request_id;
  // Output events of this run carry this name; the limit and the stream flag travel with the same
  // state into the pump.
  state->event_name = "terminal.output";
  state->limit = run.output_limit;
  state->stream = run.stream;
  return state;
}

CommandOutput command_output(ChildRunEnd end, bool stream,
                             std::chrono::steady_clock::time_point started) {
  CommandOutput output;
  output.exit_code = end.status.exit_code;
  output.signal = end.status.signal;
  // When streaming, the output was forwarded as events, so the answer carries only the status, the
  // truncation flag and the duration.
  if (!stream) {
    output.stdout_text = std::move(end.out.text);
    output.stderr_text = std::move(end.err.text);
  }
  // Set when either stream was cut at the limit the two share.
  output.truncated = end.out.truncated || end.err.truncated;
  output.duration_ms = whole_millis(std::chrono::steady_clock::now() - started);
  return output;
}

}  // namespace

protocol::Result<CommandOutput> run_terminal(const TerminalRun& run, const CancelToken& cancel) {
  const ChildEnv env = child_env(run.env);
  auto child = spawn_shell(run.sandbox, run.root, run.shell, run.command, run.cwd, env);
  if (!child) return fail(std::move(child.error()));
  // The clock starts only after a successful spawn, so duration_ms leaves out the spawn, and a
  // failed spawn reports no duration at all.
  const auto started = std::chrono::steady_clock::now();
  auto end = run_child_to_end(*child, output_state(run), run.timeout, cancel,
                              step_timeout(messages::kTerminalTimedOut, run.timeout));
  if (!end) return fail(std::move(end.error()));
  return command_output(std::move(*end), run.stream, started);
}

}  // namespace orvex::runtime
