#include "session/task_set.hpp"

#include "kit/blocking_pool.hpp"

namespace orvex::runtime {

void TaskSet::spawn(std::function<void()> task, std::size_t size) {
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
      return waiting_ == 0 || (waiting_ < bounds_.waiting_tasks &&
                               waiting_bytes_ + size <= bounds_.waiting_bytes);
    });
    ++running_;
    ++waiting_;
    waiting_bytes_ += size;
  }
  BlockingPool::shared().spawn([this, size, task = std::move(task)]() mutable {
    started(size);
    // Release the task (and everything it holds) before counting it finished,
    // so the drain never ends while a task still owns shared state.
    {
      std::function<void()> body = std::move(task);
      try {
        body();
      } catch (...) {
      }
    }
    finished();
  });
}

void TaskSet::started(std::size_t size) {
  std::lock_guard lock(mutex_);
  --waiting_;
  waiting_bytes_ -= size;
  room_.notify_one();
}

void TaskSet::finished() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void TaskSet::wait_all() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace orvex::runtime
