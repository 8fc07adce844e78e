// Tests of CompletedCommandCache, command_fingerprint and CommandGuard.
#include "pipeline/command_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "protocol/protocol.hpp"

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;

constexpr auto kRetention = std::chrono::nanoseconds(600s);

// A monotonic clock the test moves by hand.
class FakeClock {
 public:
  protocol::MonoInstant now() const { return kStart + std::chrono::nanoseconds(offset_ns_.load()); }
  void advance(std::chrono::nanoseconds by) { offset_ns_ += by.count(); }
  CompletedCommandCache::Clock function() {
    return [this] { return now(); };
  }
  static constexpr protocol::MonoInstant kStart = protocol::MonoInstant{} + std::chrono::hours(1);

 private:
  std::atomic<std::int64_t> offset_ns_{0};
};

const char* kind_of(const CacheCheck& check) {
  static constexpr const char* kNames[] = {"Registered", "Waiting", "Stored", "Conflict",
                                           "Expired"};
  return kNames[check.index()];
}

const std::string kFp = command_fingerprint("file.read", protocol::Json{{"path", "a"}});
const std::string kOtherFp = command_fingerprint("file.read", protocol::Json{{"path", "b"}});

// Builds a result whose JSON is {"n": n} with a default duration of 12 ms, so two results compare
// equal only when both n and the duration match.
CommandResult json_result(int n, std::uint64_t duration = 12) {
  return CommandResult{protocol::Json{{"n", n}}, duration};
}

// Compares the duration, then the whole variant, then the held alternative: errors through
// error_record so every field of the record counts, JSON values directly after checking that the
// expected result also holds JSON at index 0.
void expect_same(const CommandResult& actual, const CommandResult& expected) {
  EXPECT_EQ(actual.duration_ms, expected.duration_ms);
  EXPECT_TRUE(actual.result == expected.result);
  if (const auto* error = std::get_if<protocol::RuntimeError>(&actual.result)) {
    EXPECT_EQ(protocol::error_record(*error), protocol::error_record(std::get<protocol::RuntimeError>(expected.result)));
  } else if (const auto* value = std::get_if<protocol::Json>(&actual.result)) {
    ASSERT_EQ(expected.result.index(), 0U);
    EXPECT_EQ(*value, std::get<protocol::Json>(expected.result));
  }
}

// Repeats id under a new request id and expects the finished, unexpired answer; when the answer is
// anything else the expectation fails and an empty CommandResult is returned so the caller can go
// on.
CommandResult stored_result(CompletedCommandCache& cache, std::string_view id,
                            std::string_view fp = kFp) {
  CacheCheck check = cache.check_and_register(id, fp, "r-repeat");
  EXPECT_STREQ(kind_of(check), "Stored");
  if (auto* stored = std::get_if<CacheStored>(&check)) return stored->result;
  return CommandResult{};
}

// Waits at most 5 s for the waiter's value, so a waiter that is never woken fails the test instead
// of hanging it.
CommandResult received(CacheCheck& check) {
  EXPECT_STREQ(kind_of(check), "Waiting");
  auto* waiting = std::get_if<CacheWaiting>(&check);
  if (waiting == nullptr) return CommandResult{};
  WaitResult<CommandResult> result = waiting->result.wait(deadline_after(5s));
  EXPECT_EQ(result.index(), 0U) << "the waiter got no value";
  if (auto* value = std::get_if<CommandResult>(&result)) return std::move(*value);
  return CommandResult{};
}

class CompletedCommandCacheTest : public ::testing::Test {
 protected:
  FakeClock clock_;
  // Built from clock_'s function, so every instant the cache reads comes from the hand-moved
  // clock.
  CompletedCommandCache cache_{kRetention, clock_.function()};

  // Expects id to be new and returns its registration; any other answer records a failure and
  // returns an empty CacheRegistered so the test keeps running.
  CacheRegistered register_new(std::string_view id, std::string_view request_id = "r1",
                               std::string_view fp = kFp) {
    CacheCheck check = cache_.check_and_register(id, fp, request_id);
    EXPECT_STREQ(kind_of(check), "Registered") << id;
    if (auto* registered = std::get_if<CacheRegistered>(&check)) return *registered;
    return CacheRegistered{};
  }
};

// ---- Fingerprint ----

TEST(CommandFingerprint, DigestsTypeZeroByteAndCompactSortedParams) {
  // sha256 of "file.read" "\0" "{\"path\":\".\"}"
  EXPECT_EQ(command_fingerprint("file.read", protocol::Json{{"path", "."}}),
            "d95fc0047bcfde047ede0fe96450dc5baee022656350c903c006c49fc490735d");
}

// Param objects that differ only in key order, at any depth, give the same fingerprint; each case
// in `different` changes one thing (the type, 1 against 1.0, array order, an extra null key,
// letter case) and must give another.
TEST(CommandFingerprint, SameOnlyForTheSameTypeAndParams) {
  const protocol::Json base = *protocol::parse_line(R"({"path":"a","limit":1,"opts":{"x":true,"y":[1,2]}})");
  const std::string fp = command_fingerprint("file.list", base);
  EXPECT_EQ(fp, command_fingerprint(
                    "file.list", *protocol::parse_line(R"({"opts":{"y":[1,2],"x":true},"limit":1,"path":"a"})")));

  struct Case {
    const char* type;
    const char* params;
  };
  const Case different[] = {
      {"file.read", R"({"path":"a","limit":1,"opts":{"x":true,"y":[1,2]}})"},
      {"file.list", R"({"path":"a","limit":1.0,"opts":{"x":true,"y":[1,2]}})"},
      {"file.list", R"({"path":"a","limit":1,"opts":{"x":true,"y":[2,1]}})"},
      {"file.list", R"({"path":"a","limit":1,"opts":{"x":true,"y":[1,2]},"z":null})"},
      {"file.list", R"({"path":"A","limit":1,"opts":{"x":true,"y":[1,2]}})"},
  };
  for (const Case& c : different) {
    EXPECT_NE(command_fingerprint(c.type, *protocol::parse_line(c.params)), fp) << c.type << " " << c.params;
  }
}

// A request read without params and one read with an empty params object must digest alike, so a
// repeat may send either form.
TEST(CommandFingerprint, AbsentParamsEqualsEmptyObject) {
  const auto without = protocol::read_request(*protocol::parse_line(
      R"({"v":"0.1","kind":"request","command_id":"c","request_id":"r","type":"git.status"})"));
  const auto with_empty = protocol::read_request(*protocol::parse_line(
      R"({"v":"0.1","kind":"request","command_id":"c","request_id":"r","type":"git.status","params":{}})"));
  ASSERT_TRUE(without.has_value());
  ASSERT_TRUE(with_empty.has_value());
  EXPECT_EQ(command_fingerprint(without->type, without->params),
            command_fingerprint(with_empty->type, with_empty->params));
}

TEST(CommandFingerprint, UnserialisableParamsDigestTheTypeAlone) {
  const std::string fp = command_fingerprint("x", protocol::Json{{"a", "\xff"}});
  EXPECT_EQ(fp, "14f825b2bbc32dd8d196367fa8776873069c12a8954d8da7513aa7704ddd09eb");  // "x\0"
}

// ---- Registration and repeats ----

TEST_F(CompletedCommandCacheTest, NewCommandIsRegisteredRunningWithItsRequestId) {
  const CacheRegistered registered = register_new("c1", "r1");
  ASSERT_NE(registered.request_id, nullptr);
  EXPECT_EQ(registered.request_id->get(), "r1");
  EXPECT_FALSE(registered.token.cancelled());
  register_new("C1", "r9");  // ids compare as exact bytes: an entry of its own
  EXPECT_STREQ(kind_of(cache_.check_and_register("c1", kFp, "r2")), "Waiting") << "c1 still runs";
  // A repeat while the command runs hands the request id over: the CurrentRequestId the registrant
  // holds now reads the newest request's id.
  EXPECT_EQ(registered.request_id->get(), "r2");
}

// Each repeat gets a waiter of its own and takes the request id over in turn; the one store wakes
// both waiters and also stays behind for later repeats.
TEST_F(CompletedCommandCacheTest, TwoRepeatsWhileRunningEachGetTheirOwnCopy) {
  const CacheRegistered registered = register_new("c1", "r1");
  CacheCheck first = cache_.check_and_register("c1", kFp, "r2");
  EXPECT_EQ(registered.request_id->get(), "r2");
  CacheCheck second = cache_.check_and_register("c1", kFp, "r3");
  EXPECT_EQ(registered.request_id->get(), "r3");

  // An error carrying a detail, so expect_same also compares the detail through error_record.
  const CommandResult result{protocol::with_detail(protocol::runtime_error(protocol::ErrorCode::NotFound, "yok"), "path", "a"),
                             41};
  cache_.store_result("c1", result);
  expect_same(received(first), result);
  expect_same(received(second), result);
  expect_same(stored_result(cache_, "c1"), result);
}

TEST_F(CompletedCommandCacheTest, WaiterThatLeftIsSkipped) {
  register_new("c1");
  { CacheCheck abandoned = cache_.check_and_register("c1", kFp, "r2"); }
  // The waiter of r2 is destroyed before the store; the store must still deliver to the waiter
  // that stayed.
  CacheCheck staying = cache_.check_and_register("c1", kFp, "r3");
  cache_.store_result("c1", json_result(1));
  expect_same(received(staying), json_result(1));
}

// Another fingerprint is a conflict in every state, and leaves the entry as it was.
TEST_F(CompletedCommandCacheTest, OtherFingerprintConflictsInEveryState) {
  // Same params as kFp under another type, so the conflict is also shown for a type change alone.
  const std::string other_type = command_fingerprint("file.write", protocol::Json{{"path", "a"}});
  // Runs three checks in the entry's current state: both other fingerprints answer Conflict, and
  // the original one answers as that state dictates, showing the conflicts left the entry as it
  // was.
  const auto expect_conflicts = [&](const char* state, const char* same_fp_answer) {
    SCOPED_TRACE(state);
    EXPECT_STREQ(kind_of(cache_.check_and_register("c1", kOtherFp, "rx")), "Conflict");
    EXPECT_STREQ(kind_of(cache_.check_and_register("c1", other_type, "rx")), "Conflict");
    EXPECT_STREQ(kind_of(cache_.check_and_register("c1", kFp, "ry")), same_fp_answer);
  };
  const CacheRegistered registered = register_new("c1", "r1");
  expect_conflicts("running", "Waiting");
  EXPECT_EQ(registered.request_id->get(), "ry");  // a conflict does not take the request id over
  cache_.store_result("c1", json_result(1));
  expect_conflicts("finished", "Stored");
  // One nanosecond past the retention turns the finished entry into Expired for the last round of
  // checks.
  clock_.advance(kRetention + 1ns);
  expect_conflicts("expired", "Expired");
}

// ---- Retention ----

struct RetentionCase {
  const char* name;
  std::chrono::nanoseconds age;
  const char* expected;
};

// Each case builds its own clock and cache, so ages from one case never carry into the next.
TEST(CompletedCommandCacheRetention, ResultIsGivenOutUpToTheRetentionInclusive) {
  const RetentionCase cases[] = {
      {"just stored", 0ns, "Stored"},
      {"599 s", 599s, "Stored"},
      {"exactly 600 s", 600s, "Stored"},
      {"600 s + 1 ns", 600s + 1ns, "Expired"},
      {"601 s", 601s, "Expired"},
  };
  for (const RetentionCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    CompletedCommandCache cache(kRetention, clock.function());
    ASSERT_STREQ(kind_of(cache.check_and_register("c1", kFp, "r1")), "Registered");
    clock.advance(5s);  // the time it ran does not count
    cache.store_result("c1", json_result(1));
    // The age is counted from the store: "exactly 600 s" is Stored and 600 s + 1 ns is Expired, so
    // the retention bound is inclusive.
    clock.advance(c.age);
    const CacheCheck check = cache.check_and_register("c1", kFp, "r2");
    EXPECT_STREQ(kind_of(check), c.expected);
    if (const auto* stored = std::get_if<CacheStored>(&check)) expect_same(stored->result, json_result(1));
  }
}

// Expired stays final an hour later instead of letting the id register anew; another fingerprint
// still answers Conflict, and cancel_running finds nothing running.
TEST_F(CompletedCommandCacheTest, ExpiredIsFinalAndNeverRunsAgain) {
  register_new("c1");
  cache_.store_result("c1", json_result(1));
  clock_.advance(601s);
  EXPECT_STREQ(kind_of(cache_.check_and_register("c1", kFp, "r2")), "Expired");
  clock_.advance(3600s);
  EXPECT_STREQ(kind_of(cache_.check_and_register("c1", kFp, "r3")), "Expired");
  EXPECT_STREQ(kind_of(cache_.check_and_register("c1", kOtherFp, "r4")), "Conflict");
  EXPECT_FALSE(cache_.cancel_running("c1"));
}

// Results stored at different times expire each at its own age, whatever the
// order of registration and whichever id a request asks for.
TEST_F(CompletedCommandCacheTest, EachResultExpiresAtItsOwnAge) {
  const std::vector<std::string> ids = {"e0", "e1", "e2", "e3", "e4"};
  // Registered in reverse order, so expiry that followed registration order would give the wrong
  // answers below.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) register_new(*it);
  for (const std::string& id : ids) {  // e0 finishes at 0 s, e1 at 100 s, ...
    // The id's digit becomes the result's n, e.g. "e3" stores {"n": 3}.
    cache_.store_result(id, json_result(static_cast<int>(id[1] - '0')));
    clock_.advance(100s);
  }
  // Now 500 s. Move to the instant e0 is exactly 600 s old.
  clock_.advance(100s);
  // Repeats every id with kFp and joins the answer names in id order, each followed by a space.
  const auto answers = [&] {
    std::string kinds;
    for (const std::string& id : ids) kinds += std::string(kind_of(cache_.check_and_register(id, kFp, "r"))) + " ";
    return kinds;
  };
  // At 600 s, e0 stored at 0 s is exactly 600 s old and still Stored.
  EXPECT_EQ(answers(), "Stored Stored Stored Stored Stored ");
  clock_.advance(1ns);
  // At 600 s + 1 ns only e0 is past the retention.
  EXPECT_EQ(answers(), "Expired Stored Stored Stored Stored ");
  clock_.advance(100s - 1ns);
  // At 700 s, e1 stored at 100 s is exactly 600 s old and still Stored.
  EXPECT_EQ(answers(), "Expired Stored Stored Stored Stored ");
  clock_.advance(150s);
  // At 850 s, e1 is 750 s and e2 650 s old, while e3 stored at 300 s is only 550 s old.
  EXPECT_EQ(answers(), "Expired Expired Expired Stored Stored ");
  clock_.advance(200s);
  // At 1050 s even e4, stored at 400 s, is 650 s old.
  EXPECT_EQ(answers(), "Expired Expired Expired Expired Expired ");
}

// A result stored again for the same id counts from its latest store.
TEST_F(CompletedCommandCacheTest, StoringAgainRestartsTheRetention) {
  register_new("c1");
  cache_.store_result("c1", json_result(1));
  clock_.advance(300s);
  // Storing again for a finished id replaces both the result and the instant its retention counts
  // from.
  cache_.store_result("c1", json_result(2));
  clock_.advance(301s);  // 601 s after the first store, 301 s after the second
  expect_same(stored_result(cache_, "c1"), json_result(2));
  clock_.advance(299s);  // exactly 600 s after the second
  expect_same(stored_result(cache_, "c1"), json_result(2));
  // One nanosecond beyond 600 s after the second store, the entry expires.
  clock_.advance(1ns);
  EXPECT_STREQ(kind_of(cache_.check_and_register("c1", kFp, "r")), "Expired");
}

// Instants handed to store_result are what expiry counts from, also when they
// arrive out of order.
TEST_F(CompletedCommandCacheTest, OutOfOrderFinishInstantsExpireByTheirOwnAge) {
  register_new("late");
  register_new("early");
  // Finish instants are passed explicitly: late finishes at t0 + 10 s, early at t0 + 5 s, although
  // late is stored first.
  const protocol::MonoInstant t0 = clock_.now();
  cache_.store_result("late", json_result(1), t0 + 10s);
  cache_.store_result("early", json_result(2), t0 + 5s);
  // At t0 + 605 s + 1 ns, early is 600 s + 1 ns past its finish and expired, while late is only
  // 595 s + 1 ns past its own.
  clock_.advance(605s + 1ns);
  EXPECT_STREQ(kind_of(cache_.check_and_register("early", kFp, "r")), "Expired");
  EXPECT_STREQ(kind_of(cache_.check_and_register("late", kFp, "r")), "Stored");
  // At t0 + 610 s + 1 ns late is past the retention too.
  clock_.advance(5s);
  EXPECT_STREQ(kind_of(cache_.check_and_register("late", kFp, "r")), "Expired");
}

// A store for an id never registered creates nothing, so the id still registers fresh afterwards.
TEST_F(CompletedCommandCacheTest, StoreForAnUnknownIdIsDropped) {
  cache_.store_result("ghost", json_result(1));
  EXPECT_STREQ(kind_of(cache_.check_and_register("ghost", kFp, "r1")), "Registered")
      << "the store left no entry behind";
}

// ---- Cancellation ----

TEST_F(CompletedCommandCacheTest, CancelRunningFiresOnlyARunningCommand) {
  // An unknown id has no token to fire, so cancel_running answers false.
  EXPECT_FALSE(cache_.cancel_running("unknown"));
  const CacheRegistered registered = register_new("c1");
  EXPECT_TRUE(cache_.cancel_running("c1"));
  EXPECT_TRUE(registered.token.cancelled());
  EXPECT_TRUE(cache_.cancel_running("c1"));  // a second cancel line while it still runs
  CacheCheck waiter = cache_.check_and_register("c1", kFp, "r2");
  EXPECT_STREQ(kind_of(waiter), "Waiting");  // still running until its result is stored

  const CommandResult cancelled{protocol::cancelled_error(), 7};
  // Storing the cancelled error ends the run: from then on cancel_running answers false, and the
  // error is kept and given out like any result until it expires.
  cache_.store_result("c1", cancelled);
  expect_same(received(waiter), cancelled);
  EXPECT_FALSE(cache_.cancel_running("c1"));
  expect_same(stored_result(cache_, "c1"), cancelled);
  clock_.advance(601s);
  EXPECT_STREQ(kind_of(cache_.check_and_register("c1", kFp, "r3")), "Expired");
  EXPECT_FALSE(cache_.cancel_running("c1"));
}

// Cancelling one id fires only that entry's token.
TEST_F(CompletedCommandCacheTest, CancelRunningLeavesOtherCommandsAlone) {
  const CacheRegistered target = register_new("c1");
  const CacheRegistered other = register_new("c2");
  EXPECT_TRUE(cache_.cancel_running("c1"));
  EXPECT_TRUE(target.token.cancelled());
  EXPECT_FALSE(other.token.cancelled());
}

// Only running entries have their tokens fired; the finished c3 keeps its token and result, and c1
// still answers Waiting because a cancel does not finish an entry.
TEST_F(CompletedCommandCacheTest, CancelAllRunningFiresEveryRunningTokenOnly) {
  const CacheRegistered first = register_new("c1");
  const CacheRegistered second = register_new("c2");
  const CacheRegistered finished = register_new("c3");
  cache_.store_result("c3", json_result(3));
  cache_.cancel_all_running();
  EXPECT_TRUE(first.token.cancelled());
  EXPECT_TRUE(second.token.cancelled());
  EXPECT_FALSE(finished.token.cancelled());
  expect_same(stored_result(cache_, "c3"), json_result(3));
  EXPECT_STREQ(kind_of(cache_.check_and_register("c1", kFp, "r")), "Waiting");
}

// ---- CommandGuard ----

const CommandResult kInterrupted{protocol::RuntimeError{protocol::ErrorCode::Internal, "komut yarıda kesildi", true,
                                              protocol::Json{{"reason", "interrupted"}}},
                                 0};

// A guard destroyed without complete stores the interrupted error with duration 0, although 3 s
// passed on the clock; the waiter and later repeats both get it.
TEST_F(CompletedCommandCacheTest, GuardDroppedUncompletedStoresTheInterruptedError) {
  register_new("c1");
  CacheCheck waiter = cache_.check_and_register("c1", kFp, "r2");
  clock_.advance(3s);
  { CommandGuard guard(cache_, "c1"); }
  expect_same(received(waiter), kInterrupted);
  expect_same(stored_result(cache_, "c1"), kInterrupted);
}

// Unwinding out of the guard's scope by an exception stores the same interrupted error as a plain
// drop.
TEST_F(CompletedCommandCacheTest, GuardReleasedByAnExceptionStoresTheInterruptedError) {
  register_new("c1");
  try {
    CommandGuard guard(cache_, "c1");
    throw std::runtime_error("fault in the command");
  } catch (const std::runtime_error&) {
  }
  expect_same(stored_result(cache_, "c1"), kInterrupted);
}

// After complete, the guard's destructor leaves the given result and its 99 ms duration in place
// of the interrupted error.
TEST_F(CompletedCommandCacheTest, CompletedGuardKeepsItsResult) {
  register_new("c1");
  CacheCheck waiter = cache_.check_and_register("c1", kFp, "r2");
  {
    CommandGuard guard(cache_, "c1");
    guard.complete(json_result(5, 99));
  }
  expect_same(received(waiter), json_result(5, 99));
  expect_same(stored_result(cache_, "c1"), json_result(5, 99));
}

// The waiter blocks on this thread while the guard's destructor on the task thread stores the
// result; the jthread joins when the test returns.
TEST_F(CompletedCommandCacheTest, GuardDroppedOnAnotherThreadWakesWaiters) {
  register_new("c1");
  CacheCheck waiter = cache_.check_and_register("c1", kFp, "r2");
  std::jthread task([this] { CommandGuard guard(cache_, "c1"); });
  expect_same(received(waiter), kInterrupted);
}

// ---- Concurrency ----

// Many requests with one command_id at once: exactly one runs; every other
// waits and receives its own copy of the one result.
TEST_F(CompletedCommandCacheTest, ConcurrentRepeatsRegisterExactlyOnce) {
  constexpr int kThreads = 16;
  // start releases all threads together; checked holds the registrant until every thread has its
  // answer, so all repeats are already waiting when the result is stored.
  std::latch start(kThreads);
  std::latch checked(kThreads);
  std::atomic<int> registered_count{0}, waiting_count{0};
  std::vector<std::optional<CommandResult>> results(kThreads);
  // holder and registrant_request are written by the single registering thread and read only after
  // every thread has joined.
  std::shared_ptr<CurrentRequestId> holder;
  std::string registrant_request;
  const CommandResult result{protocol::Json{{"lines", protocol::Json::array({"a", "b"})}}, 17};
  {
    // The vector's destructor joins every jthread at the end of this block, so the checks below
    // see every thread's result.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        CacheCheck check = cache_.check_and_register("same", kFp, "r" + std::to_string(i));
        if (auto* registered = std::get_if<CacheRegistered>(&check)) {
          ++registered_count;
          holder = registered->request_id;
          registrant_request = "r" + std::to_string(i);
          checked.count_down();
          checked.wait();  // every repeat is waiting now
          CommandGuard guard(cache_, "same");
          guard.complete(result);
          results[i] = result;
          return;
        }
        ++waiting_count;
        checked.count_down();
        auto* waiting = std::get_if<CacheWaiting>(&check);
        if (waiting == nullptr) return;
        WaitResult<CommandResult> got = waiting->result.wait(deadline_after(5s));
        if (auto* value = std::get_if<CommandResult>(&got)) results[i] = std::move(*value);
      });
    }
  }
  EXPECT_EQ(registered_count.load(), 1);
  EXPECT_EQ(waiting_count.load(), kThreads - 1);
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(results[i].has_value()) << "thread " << i;
    expect_same(*results[i], result);
  }
  ASSERT_NE(holder, nullptr);
  EXPECT_NE(holder->get(), registrant_request) << "a later repeat takes the request id over";
  expect_same(stored_result(cache_, "same"), result);
}

// Repeats racing the store: each one either waits and receives the result, or
// gets it stored; none is left waiting forever.
TEST_F(CompletedCommandCacheTest, RepeatsRacingTheStoreAllGetTheResult) {
  // Thirty rounds let the store fall at different points among the repeats, so both the Waiting
  // and the Stored paths get exercised.
  for (int round = 0; round < 30; ++round) {
    const std::string id = "race" + std::to_string(round);
    register_new(id);
    constexpr int kRepeats = 8;
    // One more arrival than repeats: the storing thread waits at the same latch.
    std::latch start(kRepeats + 1);
    std::atomic<int> got{0};
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < kRepeats; ++i) {
        threads.emplace_back([&] {
          start.arrive_and_wait();
          CacheCheck check = cache_.check_and_register(id, kFp, "r");
          CommandResult result;
          if (auto* stored = std::get_if<CacheStored>(&check)) {
            result = stored->result;
          } else if (auto* waiting = std::get_if<CacheWaiting>(&check)) {
            auto delivered = waiting->result.wait(deadline_after(5s));
            // A waiter that runs out its 5 s returns without counting, which fails the round's
            // assertion.
            if (delivered.index() != 0) return;
            result = std::get<CommandResult>(delivered);
          } else {
            return;
          }
          // Counts only this round's result with duration 3, so each of the eight repeats must end
          // up holding that exact result.
          if (result.duration_ms == 3 && result.result == json_result(round, 3).result) ++got;
        });
      }
      threads.emplace_back([&] {
        start.arrive_and_wait();
        cache_.store_result(id, json_result(round, 3));
      });
    }
    ASSERT_EQ(got.load(), kRepeats) << "round " << round;
  }
}

// cancel_running and cancel_all_running racing the command's end.
TEST_F(CompletedCommandCacheTest, CancelsRacingTheStoreLeaveAFinishedEntry) {
  for (int round = 0; round < 30; ++round) {
    const std::string id = "c" + std::to_string(round);
    const CacheRegistered registered = register_new(id);
    // Four arrivals: the canceller, the shutdown, the task, and this thread, which sends a repeat
    // as the fourth racer.
    std::latch start(4);
    {
      std::jthread canceller([&] {
        start.arrive_and_wait();
        cache_.cancel_running(id);
      });
      std::jthread shutdown([&] {
        start.arrive_and_wait();
        cache_.cancel_all_running();
      });
      std::jthread task([&] {
        start.arrive_and_wait();
        CommandGuard guard(cache_, id);
        guard.complete(CommandResult{protocol::cancelled_error(), 1});
      });
      start.arrive_and_wait();
      // The answer is dropped at once; if it was a waiter, it is abandoned as in
      // WaiterThatLeftIsSkipped.
      cache_.check_and_register(id, kFp, "r");
    }
    // After all threads have joined the entry must be finished whatever order the race took: no
    // cancel finds it running, and its stored result is the one the task completed with.
    EXPECT_FALSE(cache_.cancel_running(id));
    expect_same(stored_result(cache_, id), CommandResult{protocol::cancelled_error(), 1});
  }
}

// Many threads registering, storing and sweeping distinct ids while the
// clock moves: every result is given out until it expires, then Expired.
TEST_F(CompletedCommandCacheTest, ConcurrentStoresAndSweepsExpireEverything) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 100;
  std::atomic<int> wrong{0};
  std::latch start(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < kPerThread; ++i) {
          // Ids like "3-42" are distinct across threads, so each thread registers and stores only
          // its own entries.
          const std::string id = std::to_string(t) + "-" + std::to_string(i);
          if (!std::holds_alternative<CacheRegistered>(cache_.check_and_register(id, kFp, "r")))
            ++wrong;
          cache_.store_result(id, json_result(i));
          // Every thread moves the shared clock 10 ms per id, 8 s for all 800 ids, far below the
          // retention, so each result is still Stored when its thread checks it right after.
          clock_.advance(10ms);
          if (!std::holds_alternative<CacheStored>(cache_.check_and_register(id, kFp, "r")))
            ++wrong;
        }
      });
    }
  }
  EXPECT_EQ(wrong.load(), 0);
  // Past the retention counted from the last advance, every entry, the latest stored included,
  // must answer Expired.
  clock_.advance(kRetention + 1ns);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      const std::string id = std::to_string(t) + "-" + std::to_string(i);
      ASSERT_STREQ(kind_of(cache_.check_and_register(id, kFp, "r")), "Expired") << id;
    }
  }
}

}  // namespace
}  // namespace orvex::runtime
