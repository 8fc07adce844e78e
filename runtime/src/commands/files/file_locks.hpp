// FileLocks: one lock per target path, so that two commands changing the same
// file never overlap. Waiters are served in the order they began to wait.
// Entries are never removed; the table grows by one per distinct path.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvex::runtime {

// A first-come, first-served lock.
class PathLock {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(std::shared_ptr<PathLock> lock) : lock_(std::move(lock)) {}
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        lock_ = std::move(other.lock_);
      }
      return *this;
    }
    ~Guard() { release(); }
    bool holds() const { return lock_ != nullptr; }

   private:
    void release();
    std::shared_ptr<PathLock> lock_;
  };

  // Blocks until this caller's turn.
  static Guard acquire(std::shared_ptr<PathLock> lock);

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

class FileLocks {
 public:
  // The guard of `key`'s lock, once held. The key is a display path.
  PathLock::Guard lock_path(std::string_view key);

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;  // held for a lookup or an insertion only
  std::unordered_map<std::string, std::shared_ptr<PathLock>> locks_;
};

}  // namespace orvex::runtime
