/*
 * Answers process.stop and shuts every managed process down. It reaches a process only through its
 * stop channel and learns of its end only from its entry. stop_process sends one stop message,
 * then wait_stopped polls exit_info(), using first_ready_branch to race cancellation, the recorded
 * end and the deadline. shutdown_processes sends the shutdown stop to each running entry, then
 * polls the manager's running count until it reaches zero or the limit passes.
 */
#include "commands/process/process_stop.hpp"

#include <algorithm>
#include <thread>

#include "commands/command_support/executor_errors.hpp"
#include "commands/command_support/job_race.hpp"
#include "kit/random_branch.hpp"
#include "messages/runtime_messages.hpp"

namespace orvex::runtime {

namespace {

constexpr std::chrono::milliseconds kStopPoll{20};
constexpr std::string_view kKillFailed = messages::kKillTreeFailedPrefix;

struct ProcessExitRecord {
  std::optional<std::int32_t> exit_code;
  std::string process_id;
  std::optional<std::int32_t> signal;
  bool stopped = false;

  protocol::Json to_json() const {
    return protocol::Json{{"exit_code", protocol::json_or_null(exit_code)},
                {"process_id", process_id},
                {"signal", protocol::json_or_null(signal)},
                {"stopped", stopped}};
  }
};

protocol::RuntimeError process_not_found(const std::string& process_id) {
  return protocol::with_details(
      protocol::runtime_error(protocol::ErrorCode::ProcessNotFound, messages::unknown_process_id(process_id)),
      protocol::Json{{"process_id", process_id}});
}

// The kill's message already names the failure; it is not prefixed twice.
std::string kill_failed_message(const std::string& kill_error) {
  if (kill_error.starts_with(kKillFailed)) return kill_error;
  return std::string(kKillFailed) + kill_error;
}

void sleep_until_next_look(const Deadline& deadline) {
  auto pause = std::chrono::steady_clock::duration(kStopPoll);
  // The pause is cut to the time left, so the last look falls at the deadline rather than up to 20
  // ms after it; a deadline already passed gives no sleep.
  if (deadline) pause = std::min(pause, *deadline - std::chrono::steady_clock::now());
  if (pause > pause.zero()) std::this_thread::sleep_for(pause);
}

}  // namespace

protocol::Result<protocol::Json> stop_result(const std::string& process_id, const ExitInfo& info) {
  // A failed kill is reported as an error even when the info also carries an exit code or signal.
  if (info.kill_error) {
    return fail(protocol::with_details(protocol::runtime_error(protocol::ErrorCode::IoError, kill_failed_message(*info.kill_error)),
                             protocol::Json{{"exit_reason", exit_reason_name(info.reason)},
                                  {"process_id", process_id},
                                  {"reason", "kill_tree_failed"}}));
  }
  // stopped is true only for ExitReason::Stopped; ends by Timeout or ClientShutdown report false.
  return to_result_value(ProcessExitRecord{info.exit_code, process_id, info.signal,
                                           info.reason == ExitReason::Stopped});
}

protocol::Result<protocol::Json> wait_stopped(const ProcessEntry& entry, const CancelToken& cancel,
                          const Deadline& deadline, std::chrono::nanoseconds timeout) {
  while (true) {
    const std::optional<ExitInfo> info = entry.exit_info();
    // The recorded end wins over a deadline passed at the same moment.
    const bool ready[3] = {cancel.cancelled(), info.has_value(),
                           !info && deadline_passed(deadline)};
    // Branch order sets priority: a cancel wins over a recorded end, and both win over the
    // deadline. When none is ready, the loop sleeps and looks again.
    switch (first_ready_branch(ready)) {
      case 0: return fail(protocol::cancelled_error());
      // info is present here, because this branch stands for its has_value().
      case 1: return stop_result(entry.process_id(), *info);
      case 2: return fail(step_timeout(messages::kProcessStopTimedOut, timeout));
      default: sleep_until_next_look(deadline);
    }
  }
}

protocol::Result<protocol::Json> stop_process(ProcessManager& manager, const StopParams& params,
                          const CancelToken& cancel, std::chrono::nanoseconds timeout) {
  const std::shared_ptr<ProcessEntry> entry = manager.find(params.process_id);
  if (!entry) return fail(process_not_found(params.process_id));
  // A process that has already ended is answered without sending anything, even when force is set.
  if (auto info = entry->exit_info()) return stop_result(entry->process_id(), *info);
  StopMessage message;
  if (!params.force) {
    message.kind = StopMessage::Kind::Grace;
    // Capped at the largest millisecond count, so a grace_ms near 2^64 does not turn negative when
    // converted to the signed count.
    message.grace = std::chrono::milliseconds(
        std::min<std::uint64_t>(params.grace_ms, std::chrono::milliseconds::max().count()));
  }
  (void)entry->stops().send(message);  // an earlier stop may already be under way
  // The wait watches the entry rather than the send's result, since the watcher records the end no
  // matter which stop caused it.
  return wait_stopped(*entry, cancel, deadline_after(timeout), timeout);
}

void shutdown_processes(ProcessManager& manager, std::chrono::milliseconds limit,
                        std::chrono::milliseconds poll) {
  // Each send's result is dropped, since an entry that ended after the collection has already
  // closed its channel.
  for (const auto& entry : manager.running_entries())
    (void)entry->stops().send(StopMessage{StopMessage::Kind::ClientShutdown, {}});
  const auto until = std::chrono::steady_clock::now() + limit;
  // running_count prunes as well. An entry stops counting only after its exit event is emitted, so
  // this loop also waits for those events. With a limit of 5 s and a poll of 50 ms, it makes about
  // 100 looks at most.
  while (manager.running_count() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(poll);
}

}  // namespace orvex::runtime
