// ProcessManager: the table of background processes, one per runtime.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ndjson_writer.hpp"
#include "sandbox/sandbox_mode.hpp"
#include "session_settings.hpp"

namespace orvex::runtime {

struct ProcessEntry;

class ProcessManager {
 public:
  ProcessManager(std::string root, std::chrono::milliseconds process_timeout,
                 std::chrono::nanoseconds retention, std::shared_ptr<EventSink> events,
                 std::size_t max_running, std::uint64_t output_limit, SandboxConfig sandbox);

  const std::string& root() const { return root_; }
  std::chrono::milliseconds process_timeout() const { return process_timeout_; }
  std::chrono::nanoseconds retention() const { return retention_; }
  std::size_t max_running() const { return max_running_; }
  std::uint64_t output_limit() const { return output_limit_; }
  const SandboxConfig& sandbox() const { return sandbox_; }

  // Number of processes still running.
  std::size_t running_count() const;

 private:
  friend void shutdown_processes(ProcessManager& manager, std::chrono::milliseconds, std::chrono::milliseconds);

  std::string root_;
  std::chrono::milliseconds process_timeout_;
  std::chrono::nanoseconds retention_;
  std::shared_ptr<EventSink> events_;
  std::size_t max_running_;
  std::uint64_t output_limit_;
  SandboxConfig sandbox_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ProcessEntry>> table_;
};

// Builds the manager with the session's numbers clamped: 1..10 concurrent
// processes, a run-time limit of 1 ms..8 h, the smaller of the two output
// limits, a retention of at least 1 ms.
std::unique_ptr<ProcessManager> process_manager_new(std::shared_ptr<EventSink> events,
                                                    const RuntimeLimits& limits,
                                                    std::chrono::nanoseconds retention,
                                                    SandboxConfig sandbox, std::string root);

// Tells every running process to stop ("client_shutdown") and waits until none
// runs or `limit` has passed, looking every `poll`.
void shutdown_processes(ProcessManager& manager,
                        std::chrono::milliseconds limit = std::chrono::seconds(5),
                        std::chrono::milliseconds poll = std::chrono::milliseconds(50));

}  // namespace orvex::runtime
