#include "task_set.hpp"

#include "platform/blocking_pool.hpp"

namespace orvex::runtime {

void TaskSet::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  BlockingPool::shared().spawn([this, task = std::move(task)]() mutable {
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

void TaskSet::finished() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void TaskSet::wait_all() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace orvex::runtime
