// ProcessManager: the table of background processes, one per runtime. It
// bounds how many run at once and keeps each finished entry for the retention
// time, so a late process.stop can still learn how the process ended.
//
// The table lock is held only for a prune, a count, an insertion, a lookup or
// a collection, never across a wait; under it, entries are read one at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_support/process_limits.hpp"
#include "commands/process/process_entry.hpp"
#include "protocol/ndjson_writer.hpp"
#include "sandbox/sandbox_mode.hpp"

namespace orvex::runtime {

using ProcessTable = std::map<std::string, std::shared_ptr<ProcessEntry>>;

// Removes the finished entries whose end lies more than `retention` before
// `now`; running entries and those still being recorded stay.
void process_table_prune(ProcessTable& table, ProcessEntry::Clock::time_point now,
                         std::chrono::nanoseconds retention);

// The number of entries whose process still runs.
std::size_t process_table_running(const ProcessTable& table);

class ProcessManager {
 public:
  ProcessManager(std::string root, std::chrono::milliseconds process_timeout,
                 std::chrono::nanoseconds retention, std::shared_ptr<protocol::EventSink> events,
                 std::size_t max_running, std::uint64_t output_limit, SandboxConfig sandbox);

  const std::string& root() const { return root_; }
  std::chrono::milliseconds process_timeout() const { return process_timeout_; }
  std::chrono::nanoseconds retention() const { return retention_; }
  std::size_t max_running() const { return max_running_; }
  std::uint64_t output_limit() const { return output_limit_; }
  const SandboxConfig& sandbox() const { return sandbox_; }
  const std::shared_ptr<protocol::EventSink>& events() const { return events_; }

  // Each of these prunes first.
  std::size_t running_count();
  // Inserts `entry` when fewer than max_running() run; false when full.
  bool register_process(std::shared_ptr<ProcessEntry> entry);
  std::shared_ptr<ProcessEntry> find(const std::string& process_id);

  std::vector<std::shared_ptr<ProcessEntry>> running_entries() const;

 private:
  void prune();  // mutex_ held

  std::string root_;
  std::chrono::milliseconds process_timeout_;
  std::chrono::nanoseconds retention_;
  std::shared_ptr<protocol::EventSink> events_;
  std::size_t max_running_;
  std::uint64_t output_limit_;
  SandboxConfig sandbox_;
  mutable std::mutex mutex_;
  ProcessTable table_;
};

// Builds the manager with the session's numbers clamped: 1..10 concurrent
// processes, a lifetime of 1 ms..8 h, the smaller of the two output limits, a
// retention of at least 1 ms.
std::unique_ptr<ProcessManager> process_manager_new(std::shared_ptr<protocol::EventSink> events,
                                                    const ProcessLimits& limits,
                                                    std::chrono::nanoseconds retention,
                                                    SandboxConfig sandbox, std::string root);

}  // namespace orvex::runtime
