// One managed process as the table, its exit watcher and process.stop see it:
// its ids, its stop channel, and once it has ended, how it ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_support/current_request_id.hpp"
#include "protocol/json.hpp"
#include "commands/process/stop_channel.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

enum class ExitReason {
  Exited,          // ended by itself
  Stopped,         // a process.stop reached the watcher before the end was seen
  Timeout,         // killed after its longest lifetime
  ClientShutdown,  // killed when the runtime's input ended
};

// "exited", "stopped", "timeout", "client_shutdown".
std::string_view exit_reason_name(ExitReason reason);

struct ExitInfo {
  std::optional<std::string> kill_error;  // the failed kill's message
  std::optional<std::int32_t> exit_code;  // absent after a signal or a failed wait
  std::optional<std::int32_t> signal;     // the signal that ended it, a kill's too
  ExitReason reason = ExitReason::Exited;

  bool operator==(const ExitInfo&) const = default;
};

// The end of a process whose tree was killed, before its status is read: no
// exit code or signal, and the kill's message when it failed.
ExitInfo killed_exit_info(const protocol::Status& kill, ExitReason reason);

// The data of the "process.exit" event: {"exit_code", "kill_error" (only
// when set), "reason", "signal"}, null for what is absent.
protocol::Json exit_event_data(const ExitInfo& info);

class ProcessEntry {
 public:
  using Clock = std::chrono::steady_clock;

  ProcessEntry(std::string process_id, std::string command_id,
               std::shared_ptr<CurrentRequestId> request_id);

  const std::string& process_id() const { return process_id_; }
  const std::string& command_id() const { return command_id_; }
  const std::shared_ptr<CurrentRequestId>& request_id() const { return request_id_; }
  StopChannel& stops() { return stops_; }

  std::optional<ExitInfo> exit_info() const;
  bool running() const;
  std::optional<Clock::time_point> finished_at() const;

  // Records the end, once: the exit info and the running flag change
  // together, then the stop channel closes.
  void record_end(ExitInfo info, Clock::time_point finished_at);

 private:
  const std::string process_id_;
  const std::string command_id_;
  const std::shared_ptr<CurrentRequestId> request_id_;
  StopChannel stops_;
  mutable std::mutex mutex_;  // guards the three below
  std::optional<ExitInfo> exit_info_;
  bool running_ = true;
  std::optional<Clock::time_point> finished_at_;
};

}  // namespace orvex::runtime
