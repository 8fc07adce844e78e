/*
 * Starts a managed background process. It checks the cancel token and the running count, spawns
 * the shell with the request's environment, registers a fresh "proc_" entry, and hands the child
 * to its exit watcher. The count is tested twice: once before spawning, and again at registration
 * under the table lock, since another start can fill the table in between. A child spawned for a
 * request that is refused afterwards is killed through refuse_started. That kill's wait is bounded
 * by what is left of the step's deadline.
 */
#include "commands/process/process_start.hpp"

#include <algorithm>
#include <string_view>

#include "messages/runtime_messages.hpp"
#include "protocol/clock.hpp"
#include "commands/command_support/executor_errors.hpp"
#include "commands/command_support/job_race.hpp"
#include "commands/command_support/child_control.hpp"
#include "commands/command_support/child_env.hpp"
#include "commands/process/process_watcher.hpp"
#include "sandbox/spawn_command.hpp"
#include "protocol/ulid.hpp"

namespace orvex::runtime {

namespace {

struct ProcessStartResult {
  std::uint32_t pid = 0;
  std::string process_id;
  std::uint64_t started_at = 0;

  protocol::Json to_json() const {
    return protocol::Json{{"pid", pid}, {"process_id", process_id}, {"started_at", started_at}};
  }
};

// The child of a refused start is killed; the answer is `refusal` unless the
// kill fails (its error) or its wait outlasts the step's deadline.
protocol::RuntimeError refuse_started(const ChildHandle& child, protocol::RuntimeError refusal,
                            const Deadline& deadline, std::chrono::nanoseconds timeout) {
  // Without a deadline, the wait uses kKillWaitLimit as it is.
  auto wait_limit = kKillWaitLimit;
  if (deadline) {
    // Rounded up to whole milliseconds, then clamped to 0..kKillWaitLimit. With 120.3 ms left the
    // kill may wait 121 ms, unless kKillWaitLimit is smaller; with the deadline already past, it
    // waits 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    wait_limit = std::clamp(left, std::chrono::milliseconds(0), kKillWaitLimit);
  }
  protocol::Status killed = kill_tree(child, wait_limit);
  if (killed) return refusal;
  // When the kill fails after the deadline has passed, the answer is a timeout rather than the
  // kill's own error.
  if (deadline_passed(deadline)) return step_timeout(messages::kProcessStartTimedOut, timeout);
  return std::move(killed.error());
}

protocol::RuntimeError no_pid_error() {
  protocol::RuntimeError error = protocol::runtime_error(protocol::ErrorCode::Internal, std::string(messages::kNoPid));
  // Marked retryable, so the client may send the start again.
  error.retryable = true;
  return error;
}

}  // namespace

protocol::RuntimeError concurrent_limit_error(std::size_t max) {
  return protocol::with_details(protocol::runtime_error(protocol::ErrorCode::LimitExceeded,
                                    messages::concurrent_process_limit(max)),
                      protocol::Json{{"limit", "concurrent_processes"}, {"max", max}});
}

protocol::Result<protocol::Json> start_process(ProcessManager& manager, const ProcessStart& start,
                           const CancelToken& cancel, std::chrono::nanoseconds timeout) {
  const Deadline deadline = deadline_after(timeout);
  // Checked before any work, so a request already cancelled spawns nothing.
  if (cancel.cancelled()) return fail(protocol::cancelled_error());
  if (manager.running_count() >= manager.max_running())
    return fail(concurrent_limit_error(manager.max_running()));
  auto child = spawn_shell(manager.sandbox(), manager.root(), start.shell, start.params.command,
                           start.cwd, child_env(start.params.env));
  if (!child) return fail(std::move(child.error()));
  // A cancel that arrives during the spawn still kills the new child; the table has not been
  // touched yet.
  if (cancel.cancelled()) return fail(refuse_started(*child, protocol::cancelled_error(), deadline, timeout));
  if (child->pid() <= 0) return fail(no_pid_error());  // the handle's release ends the child

  // The pid is known to be positive here, so the cast to uint32 keeps its value.
  ProcessStartResult result{static_cast<std::uint32_t>(child->pid()), protocol::new_prefixed_id("proc_"),
                            protocol::unix_time_ms()};
  // The entry shares the request-id holder, so this process's events read the current request id
  // each time one is sent.
  auto entry = std::make_shared<ProcessEntry>(result.process_id, start.command_id, start.request_id);
  if (!manager.register_process(entry)) {
    return fail(refuse_started(*child, concurrent_limit_error(manager.max_running()), deadline,
                               timeout));
  }
  // The child, the entry and the sink move into the watcher, which from here on owns the child and
  // records its end. start_process returns without waiting.
  start_exit_watcher(WatchedProcess{std::move(*child), manager.process_timeout(), std::move(entry),
                                    manager.events(), manager.output_limit()});
  return to_result_value(result);
}

}  // namespace orvex::runtime
