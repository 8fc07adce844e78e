/*
 * Serves each path's lock as a ticket queue: acquire draws the next ticket and sleeps until
 * serving_ reaches it, and a guard's release advances serving_ and wakes all waiters so the holder
 * of the next ticket proceeds. FileLocks only finds or creates the shared lock under its own
 * mutex.
 */
#include "commands/files/file_locks.hpp"

#include <optional>

#include "kit/blocking_pool.hpp"

namespace orvex::runtime {

PathLock::Guard PathLock::acquire(std::shared_ptr<PathLock> lock) {
  {
    std::unique_lock hold(lock->mutex_);
    const std::uint64_t ticket = lock->next_ticket_++;
    // The holder may need a pool thread to finish: waiting here counts as blocked.
    std::optional<BlockingPool::BlockedScope> blocked;
    if (lock->serving_ != ticket) blocked.emplace();
    lock->turn_.wait(hold, [&] { return lock->serving_ == ticket; });
  }
  return Guard(std::move(lock));
}

void PathLock::Guard::release() {
  if (!lock_) return;
  std::shared_ptr<PathLock> lock = std::move(lock_);
  std::lock_guard hold(lock->mutex_);
  ++lock->serving_;
  lock->turn_.notify_all();
}

PathLock::Guard FileLocks::lock_path(std::string_view key) {
  std::shared_ptr<PathLock> lock;
  {
    std::lock_guard hold(mutex_);
    auto& entry = locks_[std::string(key)];
    if (!entry) entry = std::make_shared<PathLock>();
    lock = entry;
  }
  // Waiting happens after the table mutex is dropped, so a long wait on one path never holds up
  // lookups of other paths.
  return PathLock::acquire(std::move(lock));
}

std::size_t FileLocks::size() const {
  std::lock_guard hold(mutex_);
  return locks_.size();
}

}  // namespace orvex::runtime
