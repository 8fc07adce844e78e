// The blocking pool's bounds: a burst of short jobs starts few threads; a
// thread that waits in a blocked scope, or a job whose handle was dropped,
// makes room for another, so such waits never starve new work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include "kit/blocking_job.hpp"
#include "kit/blocking_pool.hpp"

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 10s;

BlockingPool::Options small_pool() {
  BlockingPool::Options options;
  options.core_threads = 2;
  options.max_threads = 4;
  options.idle_keep = 60s;
  return options;
}

// A job that holds its thread until the test lets it go (no blocked scope:
// the pool cannot see why it waits).
struct Hold {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
};

TEST(BlockingPool, BurstOfShortJobsStaysWithinTheCeiling) {
  // The pool lives until the process ends: its detached threads use it.
  auto& pool = *new BlockingPool(small_pool());
  std::atomic<int> done{0};
  std::size_t peak = 0;
  constexpr int kJobs = 20000;
  for (int i = 0; i < kJobs; ++i) {
    pool.spawn([&done] {
      std::this_thread::sleep_for(std::chrono::microseconds(5));
      ++done;
    });
    peak = std::max(peak, pool.thread_count());
  }
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (done < kJobs && std::chrono::steady_clock::now() < until) {
    peak = std::max(peak, pool.thread_count());
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(done.load(), kJobs);
  EXPECT_LE(peak, 4U);
}

TEST(BlockingPool, WaitsInBlockedScopesDoNotStarveNewJobs) {
  auto& pool = *new BlockingPool(small_pool());
  Hold hold;
  constexpr int kWaiters = 12;  // three times the ceiling
  std::latch waiting(kWaiters);
  for (int i = 0; i < kWaiters; ++i) {
    pool.spawn([&waiting, released = hold.released] {
      const BlockingPool::BlockedScope blocked;
      waiting.count_down();
      released.wait();
    });
  }
  waiting.wait();
  std::promise<void> ran;
  pool.spawn([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(kPatience), std::future_status::ready);
  hold.release.set_value();
}

TEST(BlockingPool, AbandonedJobsDoNotStarveNewJobs) {
  auto& pool = *new BlockingPool(small_pool());
  Hold hold;
  constexpr int kStuck = 12;
  std::atomic<int> started{0};
  for (int i = 0; i < kStuck; ++i) {
    // Each stuck job's handle is dropped at once, as a timed-out read's is.
    (void)spawn_blocking(
        [&started, released = hold.released] {
          ++started;
          released.wait();
          return 0;
        },
        pool);
  }
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (started < kStuck && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(started.load(), kStuck);
  auto fresh = spawn_blocking([] { return 7; }, pool);
  auto got = fresh.wait(std::chrono::steady_clock::now() + kPatience);
  ASSERT_EQ(got.index(), 0U);
  EXPECT_EQ(*std::get<0>(got), 7);
  hold.release.set_value();
}

TEST(BlockingPool, StuckThreadsBeyondTheCeilingWait) {
  auto& pool = *new BlockingPool(small_pool());
  Hold hold;
  std::atomic<int> started{0};
  for (int i = 0; i < 8; ++i) {
    pool.spawn([&started, released = hold.released] {
      ++started;
      released.wait();
    });
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(started.load(), 4) << "only the ceiling of unseen waits runs";
  EXPECT_EQ(pool.thread_count(), 4U);
  hold.release.set_value();
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (started < 8 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(started.load(), 8);
}

}  // namespace
}  // namespace orvex::runtime
