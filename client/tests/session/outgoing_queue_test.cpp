/*
 * Exercises a bounded string queue from several threads. A full queue makes push block until pop
 * frees a slot, while try_push refuses at once. close releases blocked senders with a refusal, and
 * pop returns an empty value instead of waiting when nothing is queued.
 */
#include "session/outgoing_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orvex::client::session {
namespace {

TEST(OutgoingQueue, SendersWaitForRoomAndKeepTheirOrder) {
  // Capacity 2, so "a" and "b" fill it and a third item has to wait.
  OutgoingQueue queue(2);
  std::atomic<int> pushes{0};
  queue.set_on_push([&pushes] { ++pushes; });
  ASSERT_TRUE(queue.push("a"));
  ASSERT_TRUE(queue.push("b"));
  EXPECT_FALSE(queue.try_push("x"));
  // Blocks in push until the pop below frees a slot; the sleep lets it reach the wait first, so
  // "c" lands after "b".
  std::thread late([&queue] { EXPECT_TRUE(queue.push("c")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(queue.pop(), "a");
  late.join();
  EXPECT_EQ(queue.pop(), "b");
  EXPECT_EQ(queue.pop(), "c");
  EXPECT_FALSE(queue.pop());
  // The refused try_push does not fire the hook; only the three accepted pushes count.
  EXPECT_EQ(pushes, 3);
}

TEST(OutgoingQueue, CloseWakesWaitingSendersAndRefusesLaterOnes) {
  OutgoingQueue queue(1);
  ASSERT_TRUE(queue.push("a"));
  std::vector<std::thread> senders;
  std::atomic<int> refused{0};
  for (int i = 0; i < 8; ++i) {
    senders.emplace_back([&] {
      if (!queue.push("x")) ++refused;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // With "a" filling the single slot, all eight senders are blocked; close must wake each one with
  // false.
  queue.close();
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(refused, 8);
  EXPECT_FALSE(queue.push("late"));
  EXPECT_FALSE(queue.pop());
}

TEST(OutgoingQueue, ABurstFromManyThreadsLosesNothing) {
  OutgoingQueue queue(4);
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&queue, t] {
      for (int i = 0; i < kEach; ++i) queue.push(std::to_string(t) + ":" + std::to_string(i));
    });
  }
  std::vector<int> next(kThreads, 0);
  int received = 0;
  while (received < kThreads * kEach) {
    auto item = queue.pop();
    if (!item) {
      std::this_thread::yield();
      continue;
    }
    auto colon = item->find(':');
    int t = std::stoi(item->substr(0, colon));
    // Items read "thread:index", and each thread's indexes must arrive as 0, 1, 2 and so on, so a
    // lost, repeated or reordered item from one sender fails here.
    EXPECT_EQ(std::stoi(item->substr(colon + 1)), next[t]++);
    ++received;
  }
  for (auto& sender : senders) sender.join();
}

}  // namespace
}  // namespace orvex::client::session
