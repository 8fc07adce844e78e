#include "kit/blocking_pool.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/blocking_notice.hpp"

namespace orvex::runtime {

namespace {

// The pool whose worker runs on this thread, and how deep its blocked scopes nest.
thread_local BlockingPool* current_pool = nullptr;
thread_local std::size_t scope_depth = 0;

std::size_t processors() { return std::max<std::size_t>(1, std::thread::hardware_concurrency()); }

// Opens a blocked scope: the pool it counts in, null when it is nested or
// the thread is no worker.
BlockingPool* enter_blocked() {
  BlockingPool* pool = scope_depth++ == 0 ? current_pool : nullptr;
  if (pool != nullptr) pool->add_blocked();
  return pool;
}

void leave_blocked(BlockingPool* pool) {
  --scope_depth;
  if (pool != nullptr) pool->remove_blocked();
}

// The platform's waits are blocked scopes of the pool they run on.
void platform_blocking(bool entering) {
  thread_local std::vector<BlockingPool*> entered;
  if (entering) {
    entered.push_back(enter_blocked());
    return;
  }
  BlockingPool* pool = entered.back();
  entered.pop_back();
  leave_blocked(pool);
}

}  // namespace

BlockingPool::BlockingPool() : BlockingPool(Options{}) {}

BlockingPool::BlockingPool(Options options) : options_(options) {
  if (options_.core_threads == 0) options_.core_threads = std::max<std::size_t>(4, processors());
  if (options_.max_threads == 0) options_.max_threads = std::max<std::size_t>(16, 4 * processors());
  options_.max_threads = std::max(options_.max_threads, options_.core_threads);
  platform::set_blocking_hook(&platform_blocking);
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

void BlockingPool::grow_if_starved() {
  if (idle_ + starting_ >= queued()) {
    if (idle_ > 0) work_.notify_one();
  } else if (active() < options_.core_threads) {
    start_thread();
  } else if (!supervisor_running_) {
    supervisor_running_ = true;
    std::thread([this] { supervisor(); }).detach();
  } else {
    backlog_.notify_one();  // the supervisor may be waiting for work
  }
}

void BlockingPool::spawn(std::move_only_function<void()> job) {
  std::lock_guard lock(mutex_);
  (current_pool == this ? nested_ : queue_).push_back(std::move(job));
  grow_if_starved();
}

void BlockingPool::worker() {
  current_pool = this;
  std::unique_lock lock(mutex_);
  --starting_;
  while (true) {
    if (queued() == 0) {
      ++idle_;
      const bool woken = work_.wait_for(lock, options_.idle_keep, [this] { return queued() > 0; });
      --idle_;
      if (!woken) {
        --threads_;
        return;
      }
    }
    auto& from = nested_.empty() ? queue_ : nested_;
    std::move_only_function<void()> job = std::move(from.front());
    from.pop_front();
    ++taken_;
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
  std::uint64_t seen = taken_;
  while (true) {
    if (queued() == 0) {
      backlog_.wait(lock, [this] { return queued() > 0; });
      seen = taken_;
    }
    backlog_.wait_for(lock, options_.spawn_delay, [] { return false; });  // a whole delay
    // Jobs wait, no thread is free to take them, and none was taken during a
    // whole delay: the running threads are stuck, so one more thread starts.
    const bool stuck = taken_ == seen && queued() > idle_ + starting_;
    if (stuck && active() < options_.max_threads) start_thread();
    seen = taken_;
  }
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void BlockingPool::add_blocked() {
  std::lock_guard lock(mutex_);
  ++blocked_;
  if (queued() > 0) grow_if_starved();
}

void BlockingPool::remove_blocked() {
  std::lock_guard lock(mutex_);
  --blocked_;
}

BlockingPool::BlockedScope::BlockedScope() : pool_(enter_blocked()) {}

BlockingPool::BlockedScope::~BlockedScope() { leave_blocked(pool_); }

}  // namespace orvex::runtime
