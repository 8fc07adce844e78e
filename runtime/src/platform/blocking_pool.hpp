// BlockingPool: threads for work that may block for long. The pool grows on
// demand, so a job that never returns (an abandoned read, a long command)
// never starves new work; idle threads are reused and leave after a while.
//
// Up to `core_threads` threads start at once when no thread is idle. Beyond
// that, a supervisor adds a thread for every job that has waited longer than
// `spawn_delay` without an idle thread: a burst of short jobs is served by the
// threads already running instead of one new thread per job.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace orvex::runtime {

class BlockingPool {
 public:
  struct Options {
    std::size_t core_threads = 0;  // 0: twice the number of processors, at least 4
    std::chrono::microseconds spawn_delay{1000};
    std::chrono::milliseconds idle_keep{10'000};
  };

  BlockingPool();
  explicit BlockingPool(Options options);
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // The process-wide pool; it lives until the process ends.
  static BlockingPool& shared();

  // Runs `job` on an idle thread, or on a new one when none is idle.
  void spawn(std::move_only_function<void()> job);

  std::size_t thread_count() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Job {
    std::move_only_function<void()> run;
    Clock::time_point queued_at;
  };

  void start_thread();  // mutex_ held
  void worker();
  void supervisor();

  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable backlog_;
  std::deque<Job> queue_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
  std::size_t starting_ = 0;  // started threads that have not taken a job yet
  bool supervisor_running_ = false;
  Options options_;
};

}  // namespace orvex::runtime
