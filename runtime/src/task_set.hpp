// TaskSet: the request tasks of a session, each on a thread of the blocking
// pool. The drain
// waits until every task has finished.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace orvex::runtime {

class TaskSet {
 public:
  TaskSet() = default;
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  ~TaskSet() { wait_all(); }

  // Runs `task` on a pool thread. A task that throws is dropped silently.
  void spawn(std::function<void()> task);

  // Blocks until no task runs.
  void wait_all();

 private:
  void finished();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace orvex::runtime
