/*
 * Runs jobs on a pool that grows on demand. spawn queues each job with the time it was queued,
 * under mutex_, and then does one of three things: wakes an idle worker, starts a thread while the
 * count is below core_threads, or hands the backlog to a single detached supervisor. Workers take
 * jobs from the front of the queue and leave once idle_keep passes with no work.
 */
#include "platform/blocking_pool.hpp"

#include <algorithm>
#include <thread>

namespace orvex::runtime {

BlockingPool::BlockingPool() : BlockingPool(Options{}) {}

BlockingPool::BlockingPool(Options options) : options_(options) {
  // With 8 reported processors this gives 16, and a report of 0 still gives 4.
  if (options_.core_threads == 0)
    options_.core_threads = std::max<std::size_t>(4, 2 * std::thread::hardware_concurrency());
}

BlockingPool& BlockingPool::shared() {
  // Never destroyed: detached workers may still be finishing at exit.
  static auto* pool = new BlockingPool();
  return *pool;
}

void BlockingPool::start_thread() {
  ++threads_;
  ++starting_;
  std::thread([this] { worker(); }).detach();
}

void BlockingPool::spawn(std::move_only_function<void()> job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(Job{std::move(job), Clock::now()});
  // Idle threads and threads still starting are counted as able to take the queued jobs, so with 2
  // idle, 1 starting and 3 queued no thread is added.
  if (idle_ + starting_ >= queue_.size()) {
    if (idle_ > 0) work_.notify_one();
  } else if (threads_ < options_.core_threads) {
    start_thread();
  } else if (!supervisor_running_) {
    supervisor_running_ = true;
    std::thread([this] { supervisor(); }).detach();
  } else {
    backlog_.notify_one();
  }
}

void BlockingPool::worker() {
  std::unique_lock lock(mutex_);
  --starting_;
  while (true) {
    if (queue_.empty()) {
      ++idle_;
      const bool woken =
          work_.wait_for(lock, options_.idle_keep, [this] { return !queue_.empty(); });
      --idle_;
      if (!woken) {
        --threads_;
        return;
      }
    }
    std::move_only_function<void()> job = std::move(queue_.front().run);
    queue_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job that throws is dropped; the worker stays.
    }
    job = nullptr;  // release what the job holds before waiting again
    lock.lock();
  }
}

void BlockingPool::supervisor() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (queue_.empty()) {
      backlog_.wait(lock, [this] { return !queue_.empty(); });
      continue;
    }
    // Every job beyond the idle threads that has waited too long gets a thread.
    const auto now = Clock::now();
    std::size_t waiting = 0;
    for (const Job& job : queue_) {
      // Jobs are queued in arrival order, so counting stops at the first job younger than
      // spawn_delay.
      if (now - job.queued_at < options_.spawn_delay) break;
      ++waiting;
    }
    // Only overdue jobs that idle and starting threads will not absorb get a thread: 3 overdue
    // jobs with 1 starting thread start 2 more.
    while (waiting > idle_ + starting_) {
      start_thread();
      --waiting;
    }
    backlog_.wait_for(lock, options_.spawn_delay);
  }
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

}  // namespace orvex::runtime
