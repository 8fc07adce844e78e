// TaskSet: the request tasks of a session, each on a thread of the blocking
// pool. Tasks that wait for a thread are bounded in number and in size: the
// session's reader waits in spawn() until the pool has taken enough of them,
// so a burst of lines stays in the input pipe instead of in memory. The drain
// waits until every task has finished.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace orvex::runtime {

class TaskSet {
 public:
  struct Bounds {
    std::size_t waiting_tasks = 256;              // tasks not yet started
    std::size_t waiting_bytes = 64 * 1024 * 1024;  // the sum of their declared sizes
  };

  TaskSet() = default;
  explicit TaskSet(Bounds bounds) : bounds_(bounds) {}
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  ~TaskSet() { wait_all(); }

  // Runs `task` on a pool thread; `size` is roughly what it holds (its line).
  // Blocks while the tasks not yet started exceed the bounds; one task is
  // always admitted when none waits. A task that throws is dropped silently.
  void spawn(std::function<void()> task, std::size_t size = 0);

  // Blocks until no task runs.
  void wait_all();

 private:
  void started(std::size_t size);
  void finished();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::condition_variable room_;
  std::size_t running_ = 0;
  std::size_t waiting_ = 0;
  std::size_t waiting_bytes_ = 0;
  Bounds bounds_;
};

}  // namespace orvex::runtime
