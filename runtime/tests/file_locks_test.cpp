/*
 * Tests FileLocks, whose lock_path hands out a PathLock::Guard for a path key: one holder per key
 * at a time, waiters served in arrival order, keys compared exactly, and an entry per key that
 * stays after release. Assigning an empty Guard releases it, and a guard can move to and be
 * released on another thread. The last test runs the waits on a BlockingPool to check that writers
 * blocked on one path do not keep the pool from running work on other paths.
 */
#include "commands/files/file_locks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/blocking_pool.hpp"

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;

// Five waiters queue behind a held guard. Each starts only after the previous one has begun and
// had 5 ms to queue, so they arrive in index order, and they must pass in that same order.
TEST(FileLocks, SamePathIsServedInArrivalOrder) {
  FileLocks locks;
  auto first = locks.lock_path("src/a.txt");
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  std::atomic<int> started{0};
  for (int i = 0; i < 5; ++i) {
    // Start the waiters one after another so their arrival order is known.
    waiters.emplace_back([&, i] {
      started.fetch_add(1);
      auto guard = locks.lock_path("src/a.txt");
      std::lock_guard hold(order_mutex);
      order.push_back(i);
    });
    while (started.load() != i + 1) std::this_thread::yield();
    std::this_thread::sleep_for(5ms);  // let waiter i take its ticket
  }
  {
    std::lock_guard hold(order_mutex);
    EXPECT_TRUE(order.empty()) << "nobody passes while the first guard is held";
  }
  // Assigning an empty Guard releases the first lock, letting the queue drain.
  first = PathLock::Guard();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(FileLocks, DifferentPathsDoNotWait) {
  FileLocks locks;
  auto a = locks.lock_path("a.txt");
  // Differing only in case, "A.txt" is a separate key, so all three guards are held at once.
  auto b = locks.lock_path("A.txt");  // keys are case-sensitive
  auto c = locks.lock_path("b/a.txt");
  EXPECT_TRUE(a.holds() && b.holds() && c.holds());
  EXPECT_EQ(locks.size(), 3U);
}

TEST(FileLocks, EntriesAccumulateOncePerKey) {
  FileLocks locks;
  // Each temporary guard is released at once; the size stays 1, so a key keeps its one entry after
  // release and reuses it.
  for (int i = 0; i < 1000; ++i) locks.lock_path("x.txt");
  EXPECT_EQ(locks.size(), 1U);
  for (int i = 0; i < 1000; ++i) locks.lock_path("f" + std::to_string(i));
  EXPECT_EQ(locks.size(), 1001U);
}

TEST(FileLocks, GuardMovesBetweenThreadsAndReleasesOnce) {
  FileLocks locks;
  auto guard = locks.lock_path("p");
  std::thread([g = std::move(guard)]() mutable { g = PathLock::Guard(); }).join();
  // Succeeding here proves the guard moved into the thread released the lock exactly once there.
  auto again = locks.lock_path("p");  // would block forever if not released
  EXPECT_TRUE(again.holds());
}

TEST(FileLocks, ConcurrentHoldersNeverOverlap) {
  FileLocks locks;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto guard = locks.lock_path("shared");
        // A nonzero previous value means another thread was inside while this one held the guard.
        if (inside.fetch_add(1) != 0) overlap = true;
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(overlap.load());
}

// Many writers waiting for one path's lock on pool threads, three times the
// pool's ceiling: each wait counts as blocked, so the pool starts threads
// past them and work on other paths still completes meanwhile.
TEST(FileLocks, WaitersOnOnePathLeaveThePoolToOtherWork) {
  BlockingPool::Options options;
  options.core_threads = 2;
  options.max_threads = 4;
  options.idle_keep = 60s;
  // The pool lives until the process ends: its detached threads use it.
  auto& pool = *new BlockingPool(options);
  // Tasks copy the shared_ptr, so the locks and the counter live as long as any task still uses
  // them.
  auto locks = std::make_shared<FileLocks>();
  PathLock::Guard held = locks->lock_path("one.txt");
  constexpr int kWriters = 12;
  auto passed = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < kWriters; ++i) {
    pool.spawn([locks, passed] {
      PathLock::Guard guard = locks->lock_path("one.txt");
      passed->fetch_add(1);
    });
  }
  // Waits up to 2 s for the pool to start a thread per writer; the loop ends either way, and the
  // checks below decide the outcome.
  const auto started = std::chrono::steady_clock::now() + 2s;
  while (pool.thread_count() < static_cast<std::size_t>(kWriters) && std::chrono::steady_clock::now() < started)
    std::this_thread::sleep_for(1ms);

  constexpr int kOthers = 8;
  std::vector<std::future<void>> others;
  for (int i = 0; i < kOthers; ++i) {
    auto done = std::make_shared<std::promise<void>>();
    others.push_back(done->get_future());
    // Each task locks its own distinct path, so it can finish only on a pool thread not stuck
    // behind one.txt.
    pool.spawn([locks, done, i] {
      PathLock::Guard guard = locks->lock_path("other" + std::to_string(i) + ".txt");
      done->set_value();
    });
  }
  for (auto& other : others) EXPECT_EQ(other.wait_for(10s), std::future_status::ready);
  // While held still holds one.txt, no writer may have passed even though other work completed.
  EXPECT_EQ(passed->load(), 0) << "a writer passed while the lock was held";

  // Releasing the lock lets the twelve writers pass one by one; the loop waits up to 10 s for all
  // of them.
  held = PathLock::Guard();
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (passed->load() < kWriters && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(passed->load(), kWriters);
}

}  // namespace
}  // namespace orvex::runtime
