#include "commands/search/search_workers.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orvex::runtime {

namespace {

std::atomic<std::size_t> helpers_running{0};

// Up to `wanted` helpers of the budget; the count granted.
std::size_t take_helpers(std::size_t wanted) {
  const std::size_t budget = search_helper_budget();
  std::size_t running = helpers_running.load();
  for (;;) {
    const std::size_t granted = running >= budget ? 0 : std::min(wanted, budget - running);
    if (granted == 0) return 0;
    if (helpers_running.compare_exchange_weak(running, running + granted)) return granted;
  }
}

// The shared state of one run: the next index to start, the next to consume
// and which slots hold a produced index.
class OrderedRun {
 public:
  OrderedRun(std::size_t count, std::size_t window,
             const std::function<void(std::size_t, std::size_t)>& produce,
             const std::function<bool(std::size_t)>& consume)
      : count_(count), window_(window), produce_(produce), consume_(consume), done_(window, 0) {}

  void help(std::size_t worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      claimable_.wait(lock, [&] { return stopped_ || next_ >= count_ || next_ < consumed_ + window_; });
      if (stopped_ || next_ >= count_) return;
      const std::size_t index = next_++;
      lock.unlock();
      try {
        produce_(worker, index);
      } catch (...) {
        lock.lock();
        fail(std::current_exception());
        return;
      }
      lock.lock();
      done_[index % window_] = 1;
      if (index == consumed_) ready_.notify_one();
    }
  }

  // Consumes in order, producing on this thread whenever the next index to
  // consume is not ready and another may start.
  void lead() {
    std::unique_lock lock(mutex_);
    try {
      while (!stopped_ && consumed_ < count_) {
        if (done_[consumed_ % window_] != 0) {
          consume_next(lock);
        } else if (next_ < count_ && next_ < consumed_ + window_) {
          const std::size_t index = next_++;
          lock.unlock();
          produce_(0, index);
          lock.lock();
          done_[index % window_] = 1;
        } else {
          ready_.wait(lock);
        }
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      fail(std::current_exception());
    }
    stop(lock);
  }

  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void consume_next(std::unique_lock<std::mutex>& lock) {
    const std::size_t index = consumed_;
    done_[index % window_] = 0;
    lock.unlock();
    const bool go_on = consume_(index);
    lock.lock();
    const bool was_full = next_ >= consumed_ + window_;
    ++consumed_;
    if (!go_on) return stop(lock);
    if (was_full) claimable_.notify_all();
  }

  void stop(std::unique_lock<std::mutex>&) {
    stopped_ = true;
    claimable_.notify_all();
  }

  // Under the lock.
  void fail(std::exception_ptr error) {
    if (!error_) error_ = std::move(error);
    stopped_ = true;
    claimable_.notify_all();
    ready_.notify_one();
  }

  const std::size_t count_;
  const std::size_t window_;
  const std::function<void(std::size_t, std::size_t)>& produce_;
  const std::function<bool(std::size_t)>& consume_;
  std::mutex mutex_;
  std::condition_variable claimable_;  // helpers: an index may start, or the run ended
  std::condition_variable ready_;      // the caller: the next index to consume is ready
  std::size_t next_ = 0;
  std::size_t consumed_ = 0;
  bool stopped_ = false;
  std::vector<char> done_;  // per slot: produced, not yet consumed
  std::exception_ptr error_;
};

// The helper threads of one run; joined, and their budget given back, when
// it ends.
class Helpers {
 public:
  Helpers(OrderedRun& run, std::size_t wanted) {
    threads_.reserve(wanted);
    granted_ = take_helpers(wanted);
    for (std::size_t worker = 1; worker <= granted_; ++worker) {
      try {
        threads_.emplace_back([&run, worker] { run.help(worker); });
      } catch (...) {
        break;  // no more threads now: the run goes on with those started
      }
    }
  }
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;
  ~Helpers() {
    for (std::thread& thread : threads_) thread.join();
    helpers_running.fetch_sub(granted_);
  }

 private:
  std::vector<std::thread> threads_;
  std::size_t granted_ = 0;
};

}  // namespace

std::size_t search_helper_budget() {
  static const std::size_t budget = std::max(1u, std::thread::hardware_concurrency()) - 1;
  return std::max<std::size_t>(budget, 1);
}

std::size_t search_helpers_running() { return helpers_running.load(); }

void run_ordered(std::size_t count, std::size_t max_helpers, std::size_t window,
                 const std::function<void(std::size_t worker, std::size_t index)>& produce,
                 const std::function<bool(std::size_t index)>& consume) {
  if (count == 0) return;
  OrderedRun run(count, std::max<std::size_t>(window, 1), produce, consume);
  {
    Helpers helpers(run, std::min(max_helpers, count - 1));
    run.lead();
  }
  run.rethrow();
}

}  // namespace orvex::runtime
