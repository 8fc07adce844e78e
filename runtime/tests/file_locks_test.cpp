#include "commands/files/file_locks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;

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
  first = PathLock::Guard();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(FileLocks, DifferentPathsDoNotWait) {
  FileLocks locks;
  auto a = locks.lock_path("a.txt");
  auto b = locks.lock_path("A.txt");  // keys are case-sensitive
  auto c = locks.lock_path("b/a.txt");
  EXPECT_TRUE(a.holds() && b.holds() && c.holds());
  EXPECT_EQ(locks.size(), 3U);
}

TEST(FileLocks, EntriesAccumulateOncePerKey) {
  FileLocks locks;
  for (int i = 0; i < 1000; ++i) locks.lock_path("x.txt");
  EXPECT_EQ(locks.size(), 1U);
  for (int i = 0; i < 1000; ++i) locks.lock_path("f" + std::to_string(i));
  EXPECT_EQ(locks.size(), 1001U);
}

TEST(FileLocks, GuardMovesBetweenThreadsAndReleasesOnce) {
  FileLocks locks;
  auto guard = locks.lock_path("p");
  std::thread([g = std::move(guard)]() mutable { g = PathLock::Guard(); }).join();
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
        if (inside.fetch_add(1) != 0) overlap = true;
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(overlap.load());
}

}  // namespace
}  // namespace orvex::runtime
