/*
 * Runs jobs one at a time on a single detached thread that blocks every signal, while each caller
 * waits until its own job is finished. Jobs live on the callers' stacks and the queue holds only
 * pointers. These stay valid because run returns only after done is set under the mutex. Both
 * condition variables share one mutex.
 */
#include "platform/spawner_thread.hpp"

#include <pthread.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

namespace orvex::platform {

namespace {

struct Job {
  std::move_only_function<void()> run;
  bool done = false;
};

class SpawnerThread {
 public:
  SpawnerThread() {
    std::thread([this] { serve(); }).detach();
  }

  void run(std::move_only_function<void()> work) {
    Job job{std::move(work)};
    std::unique_lock lock(mutex_);
    queue_.push_back(&job);
    wake_.notify_all();
    finished_.wait(lock, [&] { return job.done; });
  }

 private:
  void serve() {
    sigset_t all;
    sigfillset(&all);
    // Every signal is blocked for this thread, so no handler runs on it while jobs execute.
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return !queue_.empty(); });
      Job* job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      job->run();
      lock.lock();
      job->done = true;
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<Job*> queue_;
};

// Never destroyed: the thread must outlive every child it forked.
SpawnerThread& spawner() {
  static SpawnerThread* instance = new SpawnerThread;
  return *instance;
}

}  // namespace

void run_on_spawner_thread(std::move_only_function<void()> job) { spawner().run(std::move(job)); }

}  // namespace orvex::platform
