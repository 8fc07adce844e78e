// Tests of the concurrency kit: CancelToken, the one-shot channel and deadlines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "kit/cancel_token.hpp"
#include "kit/deadline.hpp"
#include "kit/oneshot.hpp"

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;

// A safety net for waits that a correct implementation ends much sooner.
Deadline safety_net() { return deadline_after(5s); }

// Maps the WaitResult alternative index to a readable name in the order value, Closed, TimedOut,
// Cancelled; any index past 2 reads as Cancelled. Comparing names with EXPECT_STREQ makes failures
// show the outcome instead of a number.
const char* outcome_name(const WaitResult<int>& result) {
  switch (result.index()) {
    case 0: return "value";
    case 1: return "Closed";
    case 2: return "TimedOut";
    default: return "Cancelled";
  }
}

// ---- CancelToken ----

TEST(CancelToken, FiringIsStickyAndSeenByEveryHandle) {
  // A copy shares the firing state of the token it was copied from; a default-constructed token
  // has its own, which same_as tells apart.
  CancelToken token;
  const CancelToken copy = token;
  const CancelToken other;
  EXPECT_TRUE(copy.same_as(token));
  EXPECT_FALSE(other.same_as(token));
  EXPECT_FALSE(token.cancelled());

  copy.cancel();
  EXPECT_TRUE(token.cancelled());
  EXPECT_TRUE(copy.cancelled());
  EXPECT_FALSE(other.cancelled());

  token.cancel();  // firing again changes nothing
  EXPECT_TRUE(token.cancelled());
}

// Callbacks run inside cancel() on the thread that fires, not on a thread the token owns, and a
// later cancel() does not run them again.
TEST(CancelToken, CallbacksRunOnceOnTheFiringThread) {
  CancelToken token;
  std::atomic<int> calls[3] = {0, 0, 0};
  std::thread::id ran_on[3];
  // The registrations are kept alive, because ReleasedRegistrationsNeverRun shows that a destroyed
  // Registration unregisters its callback.
  std::vector<CancelToken::Registration> registrations;
  for (int i = 0; i < 3; ++i) {
    registrations.push_back(token.on_cancel([&, i] {
      ++calls[i];
      ran_on[i] = std::this_thread::get_id();
    }));
  }
  std::thread::id firing_thread;
  std::thread firer([&] {
    firing_thread = std::this_thread::get_id();
    token.cancel();
  });
  // The join orders the firer's writes to firing_thread and ran_on before the checks read them,
  // and before the second cancel().
  firer.join();
  token.cancel();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].load(), 1) << "callback " << i;
    EXPECT_EQ(ran_on[i], firing_thread) << "callback " << i;
  }
}

// on_cancel on an already fired token runs the callback before it returns, so calls is 1 straight
// away.
TEST(CancelToken, RegisteringOnAFiredTokenRunsTheCallbackAtOnce) {
  CancelToken token;
  token.cancel();
  int calls = 0;
  {
    CancelToken::Registration registration = token.on_cancel([&] { ++calls; });
    EXPECT_EQ(calls, 1);
  }
  // Firing again after the registration is gone must not rerun the callback.
  token.cancel();
  EXPECT_EQ(calls, 1);
}

// Four ways to release a registration: reset (twice), leaving scope, being overwritten by move
// assignment, and destroying an emptied moved-from object.
TEST(CancelToken, ReleasedRegistrationsNeverRun) {
  CancelToken token;
  int reset_calls = 0, scoped_calls = 0, replaced_calls = 0, kept_calls = 0;

  CancelToken::Registration reset = token.on_cancel([&] { ++reset_calls; });
  reset.reset();
  reset.reset();  // a second reset is harmless
  { CancelToken::Registration scoped = token.on_cancel([&] { ++scoped_calls; }); }
  CancelToken::Registration slot = token.on_cancel([&] { ++replaced_calls; });
  CancelToken::Registration moved_from = token.on_cancel([&] { ++kept_calls; });
  slot = std::move(moved_from);  // unregisters the replaced callback only
  { CancelToken::Registration dropped = std::move(moved_from); }

  token.cancel();
  EXPECT_EQ(reset_calls, 0);
  EXPECT_EQ(scoped_calls, 0);
  EXPECT_EQ(replaced_calls, 0);
  EXPECT_EQ(kept_calls, 1);
}

TEST(CancelToken, ConcurrentFiringRunsEachCallbackOnce) {
  // Fifty rounds with eight threads released together by the latch make overlapping cancel() calls
  // likely.
  for (int round = 0; round < 50; ++round) {
    CancelToken token;
    std::atomic<int> calls{0};
    std::vector<CancelToken::Registration> registrations;
    for (int i = 0; i < 4; ++i) registrations.push_back(token.on_cancel([&] { ++calls; }));
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<std::jthread> firers;
    for (int i = 0; i < kThreads; ++i) {
      firers.emplace_back([&] {
        start.arrive_and_wait();
        token.cancel();
      });
    }
    // Clearing the jthread vector joins every firer, so all firing has finished before the count
    // is read.
    firers.clear();
    ASSERT_EQ(calls.load(), 4) << "round " << round;
  }
}

// A callback registered while another thread fires runs exactly once, either
// at registration or at the firing, never twice and never not at all.
TEST(CancelToken, RegistrationRacingTheFiringIsNeverLost) {
  for (int round = 0; round < 50; ++round) {
    CancelToken token;
    constexpr int kRegistrars = 6;
    std::atomic<int> calls[kRegistrars] = {};
    // The vector is sized up front so that each thread writes only its own slot and no
    // reallocation races the other threads.
    std::vector<CancelToken::Registration> registrations(kRegistrars);
    // The extra count is for the firing thread, so registrars and firer all leave the latch
    // together.
    std::latch start(kRegistrars + 1);
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < kRegistrars; ++i) {
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          registrations[i] = token.on_cancel([&calls, i] { ++calls[i]; });
        });
      }
      threads.emplace_back([&] {
        start.arrive_and_wait();
        token.cancel();
      });
    }
    // The inner block's jthreads have joined here, so every registration and the firing are
    // complete.
    for (int i = 0; i < kRegistrars; ++i) ASSERT_EQ(calls[i].load(), 1) << "round " << round;
  }
}

// reset() returns only once a callback that is already running has finished.
TEST(CancelToken, ResetWaitsForARunningCallback) {
  CancelToken token;
  std::atomic<bool> entered{false}, release{false}, finished{false};
  // The callback spins until released, which keeps it running while reset() is called from another
  // thread.
  CancelToken::Registration registration = token.on_cancel([&] {
    entered = true;
    while (!release) std::this_thread::yield();
    finished = true;
  });
  // The firer blocks inside the callback until release is set.
  std::jthread firer([&] { token.cancel(); });
  while (!entered) std::this_thread::yield();

  std::atomic<bool> reset_done{false};
  bool finished_when_reset_returned = false;
  // finished is read right after reset() returns, so it records whether the callback was still
  // running at that moment.
  std::jthread resetter([&] {
    registration.reset();
    finished_when_reset_returned = finished.load();
    reset_done = true;
  });
  // Give a faulty reset the chance to return early; a correct one blocks.
  const auto give_up = std::chrono::steady_clock::now() + 50ms;
  while (!reset_done && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  // Release comes after at most 50 ms; a reset that returned earlier would have recorded finished
  // as false.
  release = true;
  resetter.join();
  firer.join();
  EXPECT_TRUE(finished_when_reset_returned);
}

// ---- One-shot channel ----

struct ReadyCase {
  // Shown by SCOPED_TRACE so a failing row can be identified.
  const char* name;
  bool send_value;
  bool drop_sender;
  bool fire_token;
  std::uint64_t timeout_ms;  // 0: the deadline has passed; max: no deadline
  // Compared with outcome_name, so it must be one of its four names.
  const char* expected;
};

// Everything is ready before the wait starts, so the outcome is fixed.
TEST(OneShot, WaitOutcomeWhenEverythingIsReadyBeforehand) {
  // The sentinel becomes std::nullopt at the deadline line, meaning no deadline at all.
  constexpr auto kNone = std::numeric_limits<std::uint64_t>::max();
  // Traced priorities: a sent value beats a passed deadline and a dropped sender; a dropped sender
  // beats a passed deadline; a passed deadline alone gives TimedOut; a fired token alone gives
  // Cancelled.
  const ReadyCase cases[] = {
      {"value", true, false, false, kNone, "value"},
      {"value after sender dropped", true, true, false, kNone, "value"},
      {"value beats a passed deadline", true, false, false, 0, "value"},
      {"sender dropped", false, true, false, kNone, "Closed"},
      {"sender dropped, passed deadline", false, true, false, 0, "Closed"},
      {"nothing before the deadline", false, false, false, 0, "TimedOut"},
      {"token fired", false, false, true, kNone, "Cancelled"},
  };
  for (const ReadyCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto [sender, receiver] = make_oneshot<int>();
    CancelToken token;
    if (c.send_value) {
      ASSERT_TRUE(sender.send(7));
    }
    // Moving the sender into a block-local object destroys it at the brace, closing the channel.
    if (c.drop_sender) { Sender<int> dropped = std::move(sender); }
    if (c.fire_token) token.cancel();
    // deadline_after_ms(0) is already passed, as the Deadline tests check.
    const Deadline deadline = c.timeout_ms == kNone ? std::nullopt : deadline_after_ms(c.timeout_ms);
    const WaitResult<int> result = receiver.wait(deadline, &token);
    EXPECT_STREQ(outcome_name(result), c.expected);
    if (result.index() == 0) {
      EXPECT_EQ(std::get<0>(result), 7);
    }
  }
}

// The wait must last at least the 20 ms timeout, and timing out must leave the receiver alive for
// the sender.
TEST(OneShot, WaitTimesOutAfterTheDeadline) {
  auto [sender, receiver] = make_oneshot<int>();
  const auto started = std::chrono::steady_clock::now();
  const WaitResult<int> result = receiver.wait(deadline_after_ms(20));
  EXPECT_STREQ(outcome_name(result), "TimedOut");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 20ms);
  EXPECT_TRUE(sender.receiver_alive());
}

TEST(OneShot, WakesForAValueSentFromAnotherThread) {
  auto [sender, receiver] = make_oneshot<std::string>();
  // The safety net turns a lost wake-up into a TimedOut failure after five seconds instead of a
  // hang.
  std::jthread producer([sender = std::move(sender)]() mutable { sender.send("answer"); });
  const WaitResult<std::string> result = receiver.wait(safety_net());
  ASSERT_EQ(result.index(), 0U);
  EXPECT_EQ(std::get<0>(result), "answer");
}

TEST(OneShot, WakesWhenTheSenderIsDroppedOnAnotherThread) {
  auto [sender, receiver] = make_oneshot<int>();
  // The sender is destroyed on the other thread, which must wake the waiting receiver with Closed.
  std::jthread dropper([sender = std::move(sender)]() mutable { Sender<int> gone = std::move(sender); });
  EXPECT_STREQ(outcome_name(receiver.wait(safety_net())), "Closed");
}

TEST(OneShot, WakesWhenTheTokenFiresOnAnotherThread) {
  auto [sender, receiver] = make_oneshot<int>();
  CancelToken token;
  // The lambda holds a copy of the token; copies share firing state, as the first CancelToken test
  // shows.
  std::jthread canceller([token] { token.cancel(); });
  EXPECT_STREQ(outcome_name(receiver.wait(std::nullopt, &token)), "Cancelled");
  EXPECT_TRUE(sender.receiver_alive());  // the wait gave up; the receiver still exists
}

// A value and a fired token ready together: either may win, nothing else.
TEST(OneShot, ValueAndFiredTokenTogetherPickEitherAtRandom) {
  // With a sent value and a fired token both ready, 200 rounds must yield each outcome at least
  // once, so a fixed priority between them fails.
  int values = 0, cancels = 0;
  for (int i = 0; i < 200; ++i) {
    auto [sender, receiver] = make_oneshot<int>();
    CancelToken token;
    ASSERT_TRUE(sender.send(i));
    token.cancel();
    // The deadline has already passed here, yet the else branch accepts only Cancelled, so
    // TimedOut must never win over either ready outcome.
    const WaitResult<int> result = receiver.wait(deadline_after_ms(0), &token);
    if (result.index() == 0) {
      EXPECT_EQ(std::get<0>(result), i);
      ++values;
    } else {
      ASSERT_STREQ(outcome_name(result), "Cancelled");
      ++cancels;
    }
  }
  EXPECT_GT(values, 0);
  EXPECT_GT(cancels, 0);
}

// A value racing a cancellation: the result is the value or Cancelled, and
// the wait never ends by the (distant) deadline or as Closed.
TEST(OneShot, ValueRacingACancellation) {
  // The latch starts producer and canceller together; the sender is destroyed when the producer
  // thread ends, yet Closed must never be the result, and index 3 is Cancelled.
  for (int round = 0; round < 200; ++round) {
    auto [sender, receiver] = make_oneshot<int>();
    CancelToken token;
    std::latch start(2);
    std::jthread producer([&, sender = std::move(sender)]() mutable {
      start.arrive_and_wait();
      sender.send(round);
    });
    std::jthread canceller([&] {
      start.arrive_and_wait();
      token.cancel();
    });
    const WaitResult<int> result = receiver.wait(safety_net(), &token);
    ASSERT_TRUE(result.index() == 0 || result.index() == 3) << outcome_name(result);
    if (result.index() == 0) {
      ASSERT_EQ(std::get<0>(result), round);
    }
  }
}

// Only the first send succeeds and its value is kept; once the receiver is destroyed,
// receiver_alive() is false and send fails.
TEST(OneShot, SendFailsWhenTheReceiverIsGoneOrAfterTheFirstSend) {
  auto [sender, receiver] = make_oneshot<int>();
  EXPECT_TRUE(sender.receiver_alive());
  EXPECT_TRUE(sender.send(1));
  EXPECT_FALSE(sender.send(2));
  EXPECT_EQ(receiver.try_take(), std::optional<int>(1));

  auto [late_sender, dropped_receiver] = make_oneshot<int>();
  { Receiver<int> gone = std::move(dropped_receiver); }
  EXPECT_FALSE(late_sender.receiver_alive());
  EXPECT_FALSE(late_sender.send(3));
}

// try_take never waits: nullopt before a send, the value once, then nullopt again.
TEST(OneShot, TryTakeTakesTheValueOnce) {
  auto [sender, receiver] = make_oneshot<int>();
  EXPECT_EQ(receiver.try_take(), std::nullopt);
  sender.send(5);
  EXPECT_EQ(receiver.try_take(), std::optional<int>(5));
  EXPECT_EQ(receiver.try_take(), std::nullopt);
}

// Move-assigning over a sender closes the channel it held, so first_receiver sees Closed at once,
// and first_sender now feeds the second channel.
TEST(OneShot, AssigningOverASenderClosesItsChannel) {
  auto [first_sender, first_receiver] = make_oneshot<int>();
  auto [second_sender, second_receiver] = make_oneshot<int>();
  first_sender = std::move(second_sender);
  EXPECT_STREQ(outcome_name(first_receiver.wait(deadline_after_ms(0))), "Closed");
  EXPECT_TRUE(first_sender.send(9));
  const WaitResult<int> result = second_receiver.wait(deadline_after_ms(0));
  ASSERT_EQ(result.index(), 0U);
  EXPECT_EQ(std::get<0>(result), 9);
}

// Move-assigning over a receiver drops its old channel's receiving end, so that channel's sender
// fails while the second one delivers to first_receiver.
TEST(OneShot, AssigningOverAReceiverMakesItsSenderFail) {
  auto [first_sender, first_receiver] = make_oneshot<int>();
  auto [second_sender, second_receiver] = make_oneshot<int>();
  first_receiver = std::move(second_receiver);
  EXPECT_FALSE(first_sender.send(1));
  EXPECT_TRUE(second_sender.send(2));
  EXPECT_EQ(first_receiver.try_take(), std::optional<int>(2));
}

// ---- Deadlines ----

TEST(Deadline, EndsAfterTheTimeout) {
  // Bounding the deadline by before+250 ms and after+250 ms shows it is taken from the clock at
  // the call.
  const auto before = std::chrono::steady_clock::now();
  const Deadline deadline = deadline_after_ms(250);
  const auto after = std::chrono::steady_clock::now();
  ASSERT_TRUE(deadline.has_value());
  EXPECT_GE(*deadline - before, 250ms);
  EXPECT_LE(*deadline - after, 250ms);
  EXPECT_FALSE(deadline_passed(deadline));
  // A zero timeout and a negative one are both already passed.
  EXPECT_TRUE(deadline_passed(deadline_after_ms(0)));
  EXPECT_TRUE(deadline_passed(deadline_after(-1ns)));
}

TEST(Deadline, NoDeadlineNeverPasses) {
  EXPECT_FALSE(deadline_passed(std::nullopt));
}

// A timeout that cannot be added to the clock gives std::nullopt, meaning no deadline, rather than
// an overflowed time point.
TEST(Deadline, TimeoutsBeyondTheClockGiveNoDeadline) {
  EXPECT_EQ(deadline_after(std::chrono::nanoseconds::max()), std::nullopt);
  EXPECT_EQ(deadline_after_ms(std::numeric_limits<std::uint64_t>::max()), std::nullopt);
  // The largest millisecond count that fits in nanoseconds; adding it, or one less, to now still
  // overflows, so both give no deadline.
  const auto max_ms =
      static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count() / 1'000'000);
  EXPECT_EQ(deadline_after_ms(max_ms), std::nullopt);
  EXPECT_EQ(deadline_after_ms(max_ms - 1), std::nullopt);  // still beyond now + range
  // A year fits comfortably and gives a real deadline.
  EXPECT_TRUE(deadline_after(std::chrono::hours(24 * 365)).has_value());
}

}  // namespace
}  // namespace orvex::runtime
