/*
 * Keeps the table of background processes: it prunes old finished entries, counts running ones,
 * registers new ones under a cap, looks them up, and builds the manager with clamped session
 * limits. Every public method takes mutex_, and every one except running_entries prunes first. As
 * a result, counts and lookups never see an entry that is past its retention.
 */
#include "commands/process/process_manager.hpp"

#include <algorithm>

namespace orvex::runtime {

void process_table_prune(ProcessTable& table, ProcessEntry::Clock::time_point now,
                         std::chrono::nanoseconds retention) {
  std::erase_if(table, [&](const auto& item) {
    const ProcessEntry& entry = *item.second;
    if (entry.running()) return false;
    const auto finished = entry.finished_at();
    if (!finished) return false;  // its watcher is between its writes
    // Clamped at zero, so a finish time later than `now` counts as just finished. With a retention
    // of 1 s, an entry that finished 1.5 s ago is erased, while one that finished exactly 1 s ago
    // stays, because the test is strict.
    const auto elapsed = std::max(now - *finished, ProcessEntry::Clock::duration::zero());
    return elapsed > retention;
  });
}

std::size_t process_table_running(const ProcessTable& table) {
  return static_cast<std::size_t>(std::count_if(
      table.begin(), table.end(), [](const auto& item) { return item.second->running(); }));
}

ProcessManager::ProcessManager(std::string root, std::chrono::milliseconds process_timeout,
                               std::chrono::nanoseconds retention,
                               std::shared_ptr<protocol::EventSink> events, std::size_t max_running,
                               std::uint64_t output_limit, SandboxConfig sandbox)
    : root_(std::move(root)),
      process_timeout_(process_timeout),
      retention_(retention),
      events_(std::move(events)),
      max_running_(max_running),
      output_limit_(output_limit),
      sandbox_(sandbox) {}

void ProcessManager::prune() {
  process_table_prune(table_, ProcessEntry::Clock::now(), retention_);
}

std::size_t ProcessManager::running_count() {
  std::lock_guard lock(mutex_);
  prune();
  return process_table_running(table_);
}

bool ProcessManager::register_process(std::shared_ptr<ProcessEntry> entry) {
  std::lock_guard lock(mutex_);
  prune();
  // The count and the insertion happen under one lock, so two starts cannot both pass on an
  // earlier count. With max_running 3 and 3 running, a fourth is refused.
  if (process_table_running(table_) >= max_running_) return false;
  // The id is copied first, since `entry` itself is moved into the table.
  const std::string id = entry->process_id();
  table_.emplace(id, std::move(entry));
  return true;
}

std::shared_ptr<ProcessEntry> ProcessManager::find(const std::string& process_id) {
  std::lock_guard lock(mutex_);
  prune();
  const auto found = table_.find(process_id);
  // An id that was never registered and one that has been pruned both give nullptr. The returned
  // pointer keeps the entry alive for the caller even if a later prune erases it.
  return found == table_.end() ? nullptr : found->second;
}

// Being const, it does not prune; finished entries are skipped by the running() test instead.
std::vector<std::shared_ptr<ProcessEntry>> ProcessManager::running_entries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<ProcessEntry>> running;
  for (const auto& [id, entry] : table_)
    if (entry->running()) running.push_back(entry);
  return running;
}

std::unique_ptr<ProcessManager> process_manager_new(std::shared_ptr<protocol::EventSink> events,
                                                    const ProcessLimits& limits,
                                                    std::chrono::nanoseconds retention,
                                                    SandboxConfig sandbox, std::string root) {
  // 28,800,000 ms is 8 hours, the longest lifetime accepted.
  constexpr std::uint64_t kMaxProcessTimeoutMs = 28'800'000;
  // For example, a cap of 0 becomes 1 and a cap of 25 becomes 10.
  const std::size_t max_running = std::clamp<std::uint32_t>(limits.background_process_cap, 1, 10);
  const std::uint64_t timeout_ms =
      std::clamp<std::uint64_t>(limits.process_timeout_ms, 1, kMaxProcessTimeoutMs);
  // The smaller limit wins: a cap of 1,000,000 bytes with a default of 4,000,000 gives 1,000,000.
  const std::uint64_t output_limit = std::min(limits.output_bytes_cap, limits.default_output_bytes);
  // A retention of zero or less is raised to 1 ms, so a finished entry is never erased on the very
  // prune that follows its end.
  retention = std::max<std::chrono::nanoseconds>(retention, std::chrono::milliseconds(1));
  return std::make_unique<ProcessManager>(std::move(root), std::chrono::milliseconds(timeout_ms),
                                          retention, std::move(events), max_running,
                                          output_limit, sandbox);
}

}  // namespace orvex::runtime
