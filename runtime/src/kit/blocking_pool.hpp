// BlockingPool: threads for work that may block. The pool is bounded by the
// threads that make progress, not by the jobs it is given:
//
// - Up to `core_threads` threads that are not blocked start at once when a
//   job finds no idle thread.
// - A thread that waits for something else (another job, a child, an answer)
//   inside a BlockedScope does not count; neither does a job whose waiter gave
//   up on it (an abandoned read that may never return). In their place new
//   threads start, so such waits never starve new work.
// - Beyond that, a supervisor adds one thread per `spawn_delay` while jobs
//   queue and no job has been taken meanwhile (the running ones are stuck in
//   waits the pool cannot see), up to `max_threads` threads not blocked.
//
// Jobs spawned from a pool thread (the nested work of a running job) are
// taken before the jobs spawned from outside, so a job waiting for its own
// nested job is not queued behind a burst of new ones. Idle threads are reused
// and leave after `idle_keep`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace orvex::runtime {

class BlockingPool {
 public:
  struct Options {
    std::size_t core_threads = 0;  // 0: the number of processors, at least 4
    std::size_t max_threads = 0;   // 0: four times the number of processors, at least 16
    std::chrono::microseconds spawn_delay{1000};
    std::chrono::milliseconds idle_keep{10'000};
  };

  BlockingPool();
  explicit BlockingPool(Options options);
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // The process-wide pool; it lives until the process ends.
  static BlockingPool& shared();

  // Runs `job` on an idle thread, or on a new one within the bounds above.
  void spawn(std::move_only_function<void()> job);

  // Worker threads alive (idle, running or blocked).
  std::size_t thread_count() const;

  // Counts one job as blocked from the outside (a job whose waiter left it
  // running); every add is matched by one remove.
  void add_blocked();
  void remove_blocked();

  // Marks the calling thread as waiting, when it is a thread of a pool, for
  // the scope's lifetime; nested scopes count once.
  class BlockedScope {
   public:
    BlockedScope();
    ~BlockedScope();
    BlockedScope(const BlockedScope&) = delete;
    BlockedScope& operator=(const BlockedScope&) = delete;

   private:
    BlockingPool* pool_;
  };

 private:
  using Clock = std::chrono::steady_clock;

  std::size_t active() const { return threads_ - blocked_; }  // mutex_ held
  std::size_t queued() const { return nested_.size() + queue_.size(); }  // mutex_ held
  void start_thread();  // mutex_ held
  void grow_if_starved();  // mutex_ held
  void worker();
  void supervisor();

  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable backlog_;
  std::deque<std::move_only_function<void()>> nested_;  // spawned from pool threads
  std::deque<std::move_only_function<void()>> queue_;   // spawned from elsewhere
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
  std::size_t starting_ = 0;  // started threads that have not taken a job yet
  std::size_t blocked_ = 0;   // threads in a BlockedScope plus abandoned jobs
  std::uint64_t taken_ = 0;   // jobs taken so far, the supervisor's sign of progress
  bool supervisor_running_ = false;
  Options options_;
};

}  // namespace orvex::runtime
