#include "commands/process/process_watcher.hpp"

#include <algorithm>

#include "commands/command_support/child_control.hpp"
#include "commands/command_support/child_run.hpp"
#include "kit/blocking_pool.hpp"
#include "kit/fd_wait.hpp"
#include "kit/random_branch.hpp"
#include "protocol/protocol.hpp"

namespace orvex::runtime {

namespace {

// What ended one of the watcher's waits.
enum class Wake { Target, Lifetime, Grace, Force, Shutdown };

ExitReason reason_of(Wake wake) {
  switch (wake) {
    case Wake::Lifetime: return ExitReason::Timeout;
    case Wake::Shutdown: return ExitReason::ClientShutdown;
    default: return ExitReason::Stopped;
  }
}

Deadline earlier(const Deadline& a, const Deadline& b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The stop messages taken so far and the two timers: the lifetime, and the
// grace period once a grace stop has arrived.
class StopWatch {
 public:
  StopWatch(StopChannel& stops, Deadline lifetime) : stops_(stops), lifetime_(lifetime) {}

  bool grace_started() const { return grace_started_; }

  // Waits with `wait(deadline, wake token)` until its target is ready or the
  // process must be killed. `wait` reports like wait_fd_ready.
  template <typename Wait>
  Wake until(Wait&& wait) {
    while (true) {
      StopChannel::Poll polled = stops_.poll();
      if (polled.message) {
        if (polled.message->kind == StopMessage::Kind::Force) return Wake::Force;
        if (polled.message->kind == StopMessage::Kind::ClientShutdown) return Wake::Shutdown;
        start_grace(polled.message->grace);
        continue;
      }
      const FdWaitReady ready = wait(earlier(lifetime_, grace_), polled.wake);
      const bool branches[3] = {ready.fd, ready.deadline, ready.cancelled};
      switch (first_ready_branch(branches)) {
        case 0: return Wake::Target;
        case 1: return deadline_passed(grace_) ? Wake::Grace : Wake::Lifetime;
        default: break;  // a stop message arrived
      }
    }
  }

 private:
  void start_grace(std::chrono::milliseconds grace) {
    if (grace_started_) return;
    grace_started_ = true;
    // A grace beyond the clock's range never fires.
    grace_ = deadline_after_ms(static_cast<std::uint64_t>(grace.count()));
  }

  StopChannel& stops_;
  Deadline lifetime_;
  Deadline grace_;
  bool grace_started_ = false;
};

// Waits for both pumps, stdout first, reporting as wait_fd_ready does.
class PumpDrain {
 public:
  explicit PumpDrain(ChildPumps& pumps) : pumps_(pumps) {}

  FdWaitReady operator()(const Deadline& deadline, const CancelToken& wake) {
    FdWaitReady ready;
    if (!out_done_ && !settled(pumps_.out.wait(deadline, &wake), ready)) return ready;
    out_done_ = true;
    if (settled(pumps_.err.wait(deadline, &wake), ready)) ready.fd = true;
    return ready;
  }

 private:
  static bool settled(const WaitResult<JobOutcome<PumpResult>>& waited, FdWaitReady& ready) {
    ready.deadline = std::holds_alternative<TimedOut>(waited);
    ready.cancelled = std::holds_alternative<Cancelled>(waited);
    return !ready.deadline && !ready.cancelled;
  }

  ChildPumps& pumps_;
  bool out_done_ = false;
};

std::shared_ptr<OutputPumpState> output_state(const WatchedProcess& process) {
  auto state = std::make_shared<OutputPumpState>();
  state->command_id = process.entry->command_id();
  state->sink = process.sink;
  state->request_id = process.entry->request_id();
  state->event_name = "process.output";
  state->limit = process.output_limit;
  state->stream = true;
  return state;
}

// The child's exit code or signal into `info`; a failed wait leaves both
// unknown.
void take_status(const ChildHandle& child, ExitInfo& info) {
  if (auto status = wait_child(child)) {
    info.exit_code = status->exit_code;
    info.signal = status->signal;
  }
}

// The end of a process that ended by itself.
ExitInfo ended_by_itself(const ChildHandle& child, bool grace_started) {
  ExitInfo info;
  info.reason = grace_started ? ExitReason::Stopped : ExitReason::Exited;
  take_status(child, info);
  return info;
}

// The end of a process whose tree was killed: the kill's signal (or the end
// it reached by itself just before), unless the kill failed.
ExitInfo ended_by_kill(const ChildHandle& child, ExitReason reason) {
  ExitInfo info = killed_exit_info(kill_tree(child), reason);
  if (!info.kill_error) take_status(child, info);
  return info;
}

// The process ended, but its pipes stay open until a stop or the lifetime
// ends what holds them. Its own exit status is kept.
ExitInfo drain_or_stop(const ChildHandle& child, StopWatch& watch, ChildPumps& pumps,
                       OutputPumpState& state, ExitInfo info) {
  PumpDrain drain(pumps);
  const Wake wake = watch.until(drain);
  if (wake == Wake::Target) {
    if (watch.grace_started()) info.reason = ExitReason::Stopped;
    return info;
  }
  info.reason = reason_of(wake);
  if (protocol::Status killed = kill_tree(child); !killed) info.kill_error = killed.error().message;
  drain_after_kill(pumps, state);
  return info;
}

void emit_exit(const WatchedProcess& process, OutputPumpState& state, const ExitInfo& info) {
  const ProcessEntry& entry = *process.entry;
  process.sink->emit(protocol::serialize_event(protocol::build_event(entry.command_id(), entry.request_id()->get(),
                                                 "process.exit", state.next_seq(),
                                                 exit_event_data(info))));
}

}  // namespace

void process_exit_watcher(WatchedProcess process) {
  const auto state = output_state(process);
  ChildPumps pumps = start_pumps(process.child, state);
  StopWatch watch(process.entry->stops(), deadline_after(process.max_lifetime));
  const ChildHandle& child = process.child;
  const Wake first = watch.until([&child](const Deadline& deadline, const CancelToken& wake) {
    return wait_fd_ready(child.pidfd(), deadline, &wake);
  });
  ExitInfo info;
  if (first == Wake::Target) {
    info = drain_or_stop(child, watch, pumps, *state, ended_by_itself(child, watch.grace_started()));
  } else {
    info = ended_by_kill(child, reason_of(first));
    drain_after_kill(pumps, *state);
  }
  // The event goes out before the entry stops counting as running, so the
  // shutdown cannot let the runtime exit with an exit event unwritten.
  emit_exit(process, *state, info);
  process.entry->record_end(info, ProcessEntry::Clock::now());
}

void start_exit_watcher(WatchedProcess process) {
  BlockingPool::shared().spawn(
      [process = std::move(process)]() mutable { process_exit_watcher(std::move(process)); });
}

}  // namespace orvex::runtime
