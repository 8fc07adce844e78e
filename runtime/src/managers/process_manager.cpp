/*
 * Holds a ProcessManager's settings and a mutex-guarded table of entries, and counts the entries
 * marked running. The factory clamps the session limits before building the manager. At shutdown,
 * the caller polls the running count until it reaches zero or the time limit passes.
 */
#include "managers/process_manager.hpp"

#include <algorithm>
#include <thread>

namespace orvex::runtime {

struct ProcessEntry {
  bool running = false;
};

ProcessManager::ProcessManager(std::string root, std::chrono::milliseconds process_timeout,
                               std::chrono::nanoseconds retention,
                               std::shared_ptr<EventSink> events, std::size_t max_running,
                               std::uint64_t output_limit, SandboxConfig sandbox)
    : root_(std::move(root)),
      process_timeout_(process_timeout),
      retention_(retention),
      events_(std::move(events)),
      max_running_(max_running),
      output_limit_(output_limit),
      sandbox_(sandbox) {}

// The count is taken under the mutex on each call, so it can change between calls.
std::size_t ProcessManager::running_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      table_.begin(), table_.end(), [](const auto& item) { return item.second->running; }));
}

std::unique_ptr<ProcessManager> process_manager_new(std::shared_ptr<EventSink> events,
                                                    const RuntimeLimits& limits,
                                                    std::chrono::nanoseconds retention,
                                                    SandboxConfig sandbox, std::string root) {
  // 28,800,000 ms is 8 hours.
  constexpr std::uint64_t kMaxProcessTimeoutMs = 28'800'000;
  // The clamp works on the uint32 cap: a cap of 0 becomes 1 and a cap of 25 becomes 10.
  const std::size_t max_running = std::clamp<std::uint32_t>(limits.background_process_cap, 1, 10);
  const std::uint64_t timeout_ms =
      std::clamp<std::uint64_t>(limits.process_timeout_ms, 1, kMaxProcessTimeoutMs);
  // The smaller of the two limits is used: a cap of 1,048,576 with a default of 65,536 gives
  // 65,536.
  const std::uint64_t output_limit = std::min(limits.output_bytes_cap, limits.default_output_bytes);
  // A retention of zero or below is raised to 1 ms.
  retention = std::max<std::chrono::nanoseconds>(retention, std::chrono::milliseconds(1));
  return std::make_unique<ProcessManager>(std::move(root), std::chrono::milliseconds(timeout_ms),
                                          retention, std::move(events), max_running,
                                          output_limit, sandbox);
}

void shutdown_processes(ProcessManager& manager, std::chrono::milliseconds limit,
                        std::chrono::milliseconds poll) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // This returns at once if nothing runs, and after `limit` even if something still runs. With 5 s
  // and 50 ms polls, it makes about 100 checks at most.
  while (manager.running_count() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace orvex::runtime
