// The command gate: strict arrival order, and waiters that give up.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime_link/command_gate.hpp"
#include "runtime_link/runtime_ids.hpp"

namespace orvex::client::runtime_link {
namespace {

using namespace std::chrono_literals;

TEST(CommandGate, WaitersEnterInArrivalOrderOneAtATime) {
  CommandGate gate;
  std::vector<int> order;
  std::mutex order_mutex;
  std::atomic<int> inside{0};
  std::vector<std::thread> threads;
  {
    auto first = gate.enter();
    for (int i = 0; i < 16; ++i) {
      threads.emplace_back([&, i] {
        auto hold = gate.enter();
        EXPECT_EQ(++inside, 1);
        {
          std::lock_guard lock(order_mutex);
          order.push_back(i);
        }
        --inside;
      });
      while (gate.callers() != static_cast<std::uint64_t>(i) + 2) std::this_thread::yield();  // arrival order
    }
  }
  for (auto& t : threads) t.join();
  std::vector<int> expected(16);
  for (int i = 0; i < 16; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(CommandGate, AWaiterThatGivesUpIsSkipped) {
  CommandGate gate;
  auto first = gate.enter();
  std::stop_source stop;
  std::atomic<bool> third_in{false};
  std::thread second([&] { EXPECT_FALSE(gate.enter(stop.get_token())); });
  std::this_thread::sleep_for(10ms);
  std::thread third([&] {
    auto hold = gate.enter();
    third_in = true;
  });
  std::this_thread::sleep_for(10ms);
  stop.request_stop();
  second.join();
  EXPECT_FALSE(third_in);
  { auto released = std::move(first); }
  third.join();
  EXPECT_TRUE(third_in);
  EXPECT_TRUE(gate.enter()) << "the gate is free again";
}

TEST(RuntimeIds, PrefixAndSixteenDigits) {
  const std::string a = new_request_id();
  const std::string b = new_runtime_id("cmd_ready");
  ASSERT_EQ(a.size(), 4U + 16U);
  EXPECT_EQ(a.substr(0, 4), "req_");
  EXPECT_EQ(b.substr(0, 10), "cmd_ready_");
  EXPECT_LT(std::stoull(a.substr(4)), std::stoull(b.substr(10)));
}

}  // namespace
}  // namespace orvex::client::runtime_link
