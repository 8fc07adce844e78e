/*
 * Maps exit reasons to their wire names, builds a process's exit info and its "process.exit" event
 * data, and keeps a ProcessEntry's end under its mutex. record_end is the only writer of the end,
 * and each getter takes the same lock, so none of them sees a half-written end.
 */
#include "commands/process/process_entry.hpp"

namespace orvex::runtime {

std::string_view exit_reason_name(ExitReason reason) {
  switch (reason) {
    case ExitReason::Exited: return "exited";
    case ExitReason::Stopped: return "stopped";
    case ExitReason::Timeout: return "timeout";
    case ExitReason::ClientShutdown: return "client_shutdown";
  }
  // Reached only for a value outside the four enumerators; it falls back to the name of Exited.
  return "exited";
}

ExitInfo killed_exit_info(const protocol::Status& kill, ExitReason reason) {
  ExitInfo info;
  info.reason = reason;
  // A successful kill leaves kill_error empty; exit_code and signal stay absent for the caller to
  // fill from the child's status.
  if (!kill) info.kill_error = kill.error().message;
  return info;
}

protocol::Json exit_event_data(const ExitInfo& info) {
  protocol::Json data{{"exit_code", protocol::json_or_null(info.exit_code)},
            {"reason", exit_reason_name(info.reason)},
            {"signal", protocol::json_or_null(info.signal)}};
  // Unlike exit_code and signal, which appear as null when absent, kill_error is left out of the
  // object entirely.
  if (info.kill_error) data["kill_error"] = *info.kill_error;
  return data;
}

ProcessEntry::ProcessEntry(std::string process_id, std::string command_id,
                           std::shared_ptr<CurrentRequestId> request_id)
    : process_id_(std::move(process_id)),
      command_id_(std::move(command_id)),
      request_id_(std::move(request_id)) {}

std::optional<ExitInfo> ProcessEntry::exit_info() const {
  std::lock_guard lock(mutex_);
  return exit_info_;
}

bool ProcessEntry::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::optional<ProcessEntry::Clock::time_point> ProcessEntry::finished_at() const {
  std::lock_guard lock(mutex_);
  return finished_at_;
}

void ProcessEntry::record_end(ExitInfo info, Clock::time_point finished_at) {
  {
    std::lock_guard lock(mutex_);
    // A later call returns here without changing anything, so the first recorded end wins and only
    // that call closes the stop channel.
    if (exit_info_) return;
    exit_info_ = std::move(info);
    running_ = false;
    finished_at_ = finished_at;
  }
  // Closed after the lock is released, so the close never runs under mutex_; by then exit_info()
  // already reports the end.
  stops_.close();
}

}  // namespace orvex::runtime
