// Tests of the managed-process table and its parts: the stop channel, the
// prune rule, the exit records, the manager's limits, and the exit watcher's
// timers driven through start_process with a real bash and a short lifetime.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <csignal>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/process/process_entry.hpp"
#include "commands/process/process_manager.hpp"
#include "commands/process/process_start.hpp"
#include "commands/process/process_stop.hpp"
#include "commands/process/stop_channel.hpp"
#include "process_test_support.hpp"
#include "protocol/protocol.hpp"
#include "session/session_settings.hpp"
#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;
using Kind = StopMessage::Kind;
using Sent = StopChannel::Sent;
using testing::TempTree;
using testing::wait_until_gone;

// Builds a Grace message carrying its period; the force and shutdown messages below carry an empty
// period, so two messages compare equal only when both kind and period match, as the polled checks
// rely on.
StopMessage grace(std::chrono::milliseconds period) { return {Kind::Grace, period}; }
const StopMessage kForce{Kind::Force, {}};
const StopMessage kShutdown{Kind::ClientShutdown, {}};

// ---------------------------------------------------------------------------
// StopChannel.

struct ChannelCase {
  // Case name, shown by PrintTo and used as the instantiated test's suffix.
  std::string name;
  // Messages sent to one fresh channel, in this order.
  std::vector<StopMessage> sends;
  // The answer expected from each send, one per message in `sends`.
  std::vector<Sent> answers;
  std::optional<StopMessage> polled;  // what the watcher then sees
};

void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class StopChannelRules : public ::testing::TestWithParam<ChannelCase> {};

// Sends every message, then polls twice: the first poll must hand over exactly the message the
// watcher should act on, the second must find nothing, since a taken message is not delivered
// again.
TEST_P(StopChannelRules, AnswersAndDelivers) {
  const ChannelCase& c = GetParam();
  StopChannel channel;
  std::vector<Sent> answers;
  for (const StopMessage& message : c.sends) answers.push_back(channel.send(message));
  EXPECT_EQ(answers, c.answers);
  EXPECT_EQ(channel.poll().message, c.polled);
  EXPECT_EQ(channel.poll().message, std::nullopt);  // each message is seen once
}

// A pending grace is replaced only by a stronger stop: force or shutdown answers Delivered and
// wins the next poll, while a second grace answers AlreadyStopping. Once force or shutdown is
// pending, every later message answers AlreadyStopping. Traced for
// shutdown_overrides_pending_grace: grace(20s) Delivered, grace(1s) AlreadyStopping, shutdown
// Delivered, and the single poll yields only kShutdown.
INSTANTIATE_TEST_SUITE_P(
    StopChannel, StopChannelRules,
    ::testing::Values(
        ChannelCase{"grace_once", {grace(300ms), grace(0ms)},
                    {Sent::Delivered, Sent::AlreadyStopping}, grace(300ms)},
        ChannelCase{"force_once", {kForce, kForce, kShutdown},
                    {Sent::Delivered, Sent::AlreadyStopping, Sent::AlreadyStopping}, kForce},
        ChannelCase{"shutdown_once", {kShutdown, kForce},
                    {Sent::Delivered, Sent::AlreadyStopping}, kShutdown},
        ChannelCase{"grace_after_force_is_nothing_new", {kForce, grace(1ms)},
                    {Sent::Delivered, Sent::AlreadyStopping}, kForce},
        ChannelCase{"force_overrides_pending_grace", {grace(20s), kForce},
                    {Sent::Delivered, Sent::Delivered}, kForce},
        ChannelCase{"shutdown_overrides_pending_grace", {grace(20s), grace(1s), kShutdown},
                    {Sent::Delivered, Sent::AlreadyStopping, Sent::Delivered}, kShutdown}),
    [](const auto& info) { return info.param.name; });

// After the watcher has taken a grace, another grace is still refused, but force is delivered and
// can be polled, which is what lets a force stop cut a running grace short.
TEST(StopChannel, ForceAfterATakenGraceIsDelivered) {
  StopChannel channel;
  ASSERT_EQ(channel.send(grace(20s)), Sent::Delivered);
  EXPECT_EQ(channel.poll().message, grace(20s));
  EXPECT_EQ(channel.send(grace(1s)), Sent::AlreadyStopping);
  EXPECT_EQ(channel.send(kForce), Sent::Delivered);
  EXPECT_EQ(channel.poll().message, kForce);
}

// Closing drops a message not yet polled, and from then on each kind of send answers Closed.
TEST(StopChannel, ClosedChannelRefusesEverything) {
  StopChannel channel;
  ASSERT_EQ(channel.send(grace(20s)), Sent::Delivered);
  channel.close();
  EXPECT_EQ(channel.poll().message, std::nullopt);  // the pending message is dropped
  for (const StopMessage& message : {grace(1s), kForce, kShutdown})
    EXPECT_EQ(channel.send(message), Sent::Closed);
}

// The wake token lets a waiter sleep until a send arrives. An empty poll hands back the same
// uncancelled token; a delivered send cancels it; a poll that takes a message hands out a fresh
// token, and the next delivered send cancels that one.
TEST(StopChannel, WakeTokenFiresOnSendAndIsRenewedAfterATake) {
  StopChannel channel;
  const StopChannel::Poll idle = channel.poll();
  EXPECT_FALSE(idle.message);
  EXPECT_FALSE(idle.wake.cancelled());
  EXPECT_TRUE(channel.poll().wake.same_as(idle.wake));  // an empty poll keeps the token

  ASSERT_EQ(channel.send(grace(20s)), Sent::Delivered);
  EXPECT_TRUE(idle.wake.cancelled());
  const StopChannel::Poll taken = channel.poll();
  ASSERT_EQ(taken.message, grace(20s));
  EXPECT_FALSE(taken.wake.same_as(idle.wake));
  EXPECT_FALSE(taken.wake.cancelled());

  ASSERT_EQ(channel.send(kForce), Sent::Delivered);
  EXPECT_TRUE(taken.wake.cancelled());
}

// The cancel callback runs on the sender's thread and sets `fired` under the mutex; the waiter's
// predicate guards against spurious wakeups, and the 10 s limit keeps a lost wake from hanging the
// test.
TEST(StopChannel, ASendOnAnotherThreadWakesAWaiter) {
  StopChannel channel;
  const CancelToken wake = channel.poll().wake;
  std::mutex mutex;
  std::condition_variable woken;
  bool fired = false;
  const auto registration = wake.on_cancel([&] {
    std::lock_guard lock(mutex);
    fired = true;
    woken.notify_all();
  });
  std::thread sender([&] { (void)channel.send(kShutdown); });
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(woken.wait_for(lock, 10s, [&] { return fired; }));
  }
  sender.join();
  EXPECT_EQ(channel.poll().message, kShutdown);
}

// ---------------------------------------------------------------------------
// The table: prune rule and running count.

std::shared_ptr<ProcessEntry> entry(const std::string& id) {
  // A running entry whose command id is "c-" plus its process id, sharing the request id "r".
  return std::make_shared<ProcessEntry>(id, "c-" + id, std::make_shared<CurrentRequestId>("r"));
}

// A finished entry with a default ExitInfo whose end is recorded at `at`.
std::shared_ptr<ProcessEntry> finished_entry(const std::string& id,
                                             ProcessEntry::Clock::time_point at) {
  auto made = entry(id);
  made->record_end(ExitInfo{}, at);
  return made;
}

// Collects the keys in the table's iteration order; the checks below expect them in ascending
// order.
std::vector<std::string> ids(const ProcessTable& table) {
  std::vector<std::string> out;
  for (const auto& [id, held] : table) out.push_back(id);
  return out;
}

// An entry is pruned only when it finished strictly more than `retention` before `now`. At t0 +
// 600 s, "exact" (exactly 600 s) stays and "older" (600.001 s) goes; 1 ms later "exact" goes too.
// "future" lasts until t0 + 100 h. A running entry is never pruned, and only unfinished entries
// count as running.
TEST(ProcessTablePrune, RemovesOnlyEntriesFinishedLongerThanRetentionAgo) {
  const auto t0 = ProcessEntry::Clock::now();
  constexpr auto retention = 600s;
  ProcessTable table{{"running", entry("running")},
                     {"exact", finished_entry("exact", t0)},
                     {"older", finished_entry("older", t0 - 1ms)},
                     {"future", finished_entry("future", t0 + 1h)}};
  EXPECT_EQ(process_table_running(table), 1U);

  process_table_prune(table, t0 + retention, retention);
  EXPECT_THAT(ids(table), ::testing::ElementsAre("exact", "future", "running"));

  process_table_prune(table, t0 + retention + 1ms, retention);
  EXPECT_THAT(ids(table), ::testing::ElementsAre("future", "running"));

  process_table_prune(table, t0 + 100h, retention);
  EXPECT_THAT(ids(table), ::testing::ElementsAre("running"));
  EXPECT_EQ(process_table_running(table), 1U);
}

// The table holds shared pointers, so pruning drops only the table's reference; the entry stays
// readable through `held`.
TEST(ProcessTablePrune, PrunedEntryLivesOnForItsOtherHolders) {
  auto held = finished_entry("gone", ProcessEntry::Clock::now() - 1h);
  ProcessTable table{{"gone", held}};
  process_table_prune(table, ProcessEntry::Clock::now(), 1s);
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(held->exit_info(), ExitInfo{});
}

// record_end keeps the first record: the second call, with another reason and a later time,
// changes neither the exit info nor finished_at. Recording the end also closes the stop channel,
// so later stops answer Closed.
TEST(ProcessEntry, RecordsItsEndOnceAndClosesItsStops) {
  auto made = entry("p");
  EXPECT_TRUE(made->running());
  EXPECT_FALSE(made->exit_info());
  EXPECT_FALSE(made->finished_at());
  const auto at = ProcessEntry::Clock::now();
  ExitInfo first;
  first.exit_code = 4;
  made->record_end(first, at);
  ExitInfo second;
  second.reason = ExitReason::Timeout;
  made->record_end(second, at + 1s);
  EXPECT_FALSE(made->running());
  EXPECT_EQ(made->exit_info(), first);
  EXPECT_EQ(made->finished_at(), at);
  EXPECT_EQ(made->stops().send(kForce), Sent::Closed);
}

// ---------------------------------------------------------------------------
// Exit records.

ExitInfo exit_info(std::optional<std::int32_t> code, std::optional<std::int32_t> signal,
                   ExitReason reason, std::optional<std::string> kill_error = std::nullopt) {
  // Aggregate initialisation follows ExitInfo's field order: kill error, exit code, signal,
  // reason.
  return ExitInfo{std::move(kill_error), code, signal, reason};
}

struct ExitCase {
  std::string name;
  ExitInfo info;
  // Expected dump of exit_event_data; nlohmann orders object keys alphabetically, which these
  // strings follow.
  std::string event_data;  // compact, keys in wire order
  // Expected dump of stop_result for process "proc_1".
  std::string stop_answer;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitRecords : public ::testing::TestWithParam<ExitCase> {};

// The same record feeds both the process.exit event data and the stop answer; stop_result succeeds
// for every record here because none carries a kill error.
TEST_P(ExitRecords, EventDataAndStopAnswer) {
  const ExitCase& c = GetParam();
  EXPECT_EQ(exit_event_data(c.info).dump(), c.event_data);
  const protocol::Result<protocol::Json> answer = stop_result("proc_1", c.info);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(), c.stop_answer);
}

// "stopped" in the stop answer is true only for ExitReason::Stopped; an end by timeout or shutdown
// answers false even though a kill happened. killed_exit_info with an ok status leaves both
// exit_code and signal null here, and a negative code passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    ProcessExit, ExitRecords,
    ::testing::Values(
        ExitCase{"exited_zero", exit_info(0, std::nullopt, ExitReason::Exited),
                 R"({"exit_code":0,"reason":"exited","signal":null})",
                 R"({"exit_code":0,"process_id":"proc_1","signal":null,"stopped":false})"},
        ExitCase{"negative_code", exit_info(-5, std::nullopt, ExitReason::Exited),
                 R"({"exit_code":-5,"reason":"exited","signal":null})",
                 R"({"exit_code":-5,"process_id":"proc_1","signal":null,"stopped":false})"},
        ExitCase{"own_signal", exit_info(std::nullopt, 15, ExitReason::Exited),
                 R"({"exit_code":null,"reason":"exited","signal":15})",
                 R"({"exit_code":null,"process_id":"proc_1","signal":15,"stopped":false})"},
        ExitCase{"ended_in_grace", exit_info(4, std::nullopt, ExitReason::Stopped),
                 R"({"exit_code":4,"reason":"stopped","signal":null})",
                 R"({"exit_code":4,"process_id":"proc_1","signal":null,"stopped":true})"},
        ExitCase{"killed_by_stop", killed_exit_info({}, ExitReason::Stopped),
                 R"({"exit_code":null,"reason":"stopped","signal":null})",
                 R"({"exit_code":null,"process_id":"proc_1","signal":null,"stopped":true})"},
        ExitCase{"killed_for_lifetime", killed_exit_info({}, ExitReason::Timeout),
                 R"({"exit_code":null,"reason":"timeout","signal":null})",
                 R"({"exit_code":null,"process_id":"proc_1","signal":null,"stopped":false})"},
        ExitCase{"killed_at_shutdown", killed_exit_info({}, ExitReason::ClientShutdown),
                 R"({"exit_code":null,"reason":"client_shutdown","signal":null})",
                 R"({"exit_code":null,"process_id":"proc_1","signal":null,"stopped":false})"}),
    [](const auto& info) { return info.param.name; });

// A failing kill status is stored as kill_error. The event data gains that key, while stop_result
// fails with a retryable IO_ERROR whose message gets the prefix and whose details name the exit
// reason, the process id and "kill_tree_failed".
TEST(ProcessExit, FailedKillIsRecordedAndAnsweredAsIoError) {
  const protocol::Status failed = fail(protocol::runtime_error(protocol::ErrorCode::IoError, "boom"));
  const ExitInfo info = killed_exit_info(failed, ExitReason::Timeout);
  EXPECT_EQ(info, exit_info(std::nullopt, std::nullopt, ExitReason::Timeout, "boom"));
  EXPECT_EQ(exit_event_data(info).dump(),
            R"({"exit_code":null,"kill_error":"boom","reason":"timeout","signal":null})");

  const protocol::Result<protocol::Json> answer = stop_result("proc_9", info);
  ASSERT_FALSE(answer);
  EXPECT_EQ(protocol::error_record(answer.error()),
            R"({"code":"IO_ERROR","message":"süreç ağacı sonlandırılamadı: boom","retryable":true,)"
            R"("details":{"exit_reason":"timeout","process_id":"proc_9","reason":"kill_tree_failed"}})");
}

// A kill error that already starts with the prefix is used as the message unchanged.
TEST(ProcessExit, KillErrorMessageIsNotPrefixedTwice) {
  const std::string message = "süreç ağacı sonlandırılamadı: No such process (os error 3)";
  const protocol::Result<protocol::Json> answer =
      stop_result("proc_2", exit_info(std::nullopt, std::nullopt, ExitReason::Stopped, message));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, message);
  EXPECT_EQ(answer.error().details,
            protocol::Json({{"exit_reason", "stopped"}, {"process_id", "proc_2"}, {"reason", "kill_tree_failed"}}));
}

TEST(ProcessExit, ReasonNames) {
  EXPECT_EQ(exit_reason_name(ExitReason::Exited), "exited");
  EXPECT_EQ(exit_reason_name(ExitReason::Stopped), "stopped");
  EXPECT_EQ(exit_reason_name(ExitReason::Timeout), "timeout");
  EXPECT_EQ(exit_reason_name(ExitReason::ClientShutdown), "client_shutdown");
}

// The same record the end-to-end test expects when a sixth process is started with a cap of 5.
TEST(ProcessStart, ConcurrentLimitError) {
  EXPECT_EQ(protocol::error_record(concurrent_limit_error(5)),
            R"x({"code":"LIMIT_EXCEEDED","message":"eşzamanlı arka plan süreç limiti aşıldı )x"
            R"x((en fazla 5)","retryable":false,"details":{"limit":"concurrent_processes","max":5}})x");
}

// ---------------------------------------------------------------------------
// The manager's settings and its registration limit.

struct ClampCase {
  // Configured background-process cap.
  std::uint32_t cap;
  // Configured lifetime of each process, in milliseconds.
  std::uint64_t process_timeout_ms;
  // Retention handed to process_manager_new.
  std::chrono::nanoseconds retention;
  // Expected max_running after clamping.
  std::size_t max_running;
  // Expected process lifetime after clamping.
  std::chrono::milliseconds lifetime;
  // Expected retention after clamping.
  std::chrono::nanoseconds kept;
};

class ManagerClamps : public ::testing::TestWithParam<ClampCase> {};

// Builds a manager with no event sink and "/" as base directory, then reads back the clamped
// settings.
TEST_P(ManagerClamps, Apply) {
  const ClampCase& c = GetParam();
  RuntimeLimits limits;
  limits.background_process_cap = c.cap;
  limits.process_timeout_ms = c.process_timeout_ms;
  const auto manager = process_manager_new(nullptr, process_limits(limits), c.retention,
                                           SandboxConfig::software(), "/");
  EXPECT_EQ(manager->max_running(), c.max_running);
  EXPECT_EQ(manager->process_timeout(), c.lifetime);
  EXPECT_EQ(manager->retention(), c.kept);
}

// Clamping examples: the cap is held to 1..10 (0 becomes 1, 11 and the uint32 maximum become 10);
// the lifetime to 1 ms..8 h (0 becomes 1 ms, 28,800,001 ms becomes 28,800,000 ms = 8 h); a
// retention under 1 ms (0 ns, 999 us) rises to 1 ms, while 2 ms and 600 s are kept.
INSTANTIATE_TEST_SUITE_P(
    ProcessManager, ManagerClamps,
    ::testing::Values(ClampCase{5, 3'600'000, 600s, 5, 3'600'000ms, 600s},
                      ClampCase{0, 0, 0ns, 1, 1ms, 1ms},
                      ClampCase{1, 1, 999us, 1, 1ms, 1ms},
                      ClampCase{10, 28'800'000, 1ms, 10, 8h, 1ms},
                      ClampCase{11, 28'800'001, 2ms, 10, 8h, 2ms},
                      ClampCase{50, 100'000'000, 600s, 10, 8h, 600s},
                      ClampCase{std::numeric_limits<std::uint32_t>::max(),
                                std::numeric_limits<std::uint64_t>::max(), 600s, 10, 8h, 600s}));

// Default limits give 1,048,576 bytes, the limit the end-to-end output test sees; a cap of 1000
// lowers it to 1000.
TEST(ProcessManager, OutputLimitIsTheSmallerOfDefaultAndCap) {
  RuntimeLimits limits;
  EXPECT_EQ(process_manager_new(nullptr, process_limits(limits), 1s, SandboxConfig::software(), "/")->output_limit(),
            1'048'576U);
  limits.output_bytes_cap = 1000;
  EXPECT_EQ(process_manager_new(nullptr, process_limits(limits), 1s, SandboxConfig::software(), "/")->output_limit(),
            1000U);
}

// With a cap of 2, a third registration is refused and not stored. Once "a" records its end it no
// longer counts as running, yet find still returns it within the 600 s retention and "c" fits.
// running_entries lists only unfinished entries in no promised order, hence the sort.
TEST(ProcessManager, RegistrationRefusesAboveTheLimitUntilOneEnds) {
  RuntimeLimits limits;
  limits.background_process_cap = 2;
  const auto manager = process_manager_new(nullptr, process_limits(limits), 600s, SandboxConfig::software(), "/");
  auto a = entry("a");
  ASSERT_TRUE(manager->register_process(a));
  ASSERT_TRUE(manager->register_process(entry("b")));
  EXPECT_FALSE(manager->register_process(entry("c")));
  EXPECT_EQ(manager->find("c"), nullptr);
  EXPECT_EQ(manager->running_count(), 2U);

  a->record_end(ExitInfo{}, ProcessEntry::Clock::now());
  EXPECT_EQ(manager->running_count(), 1U);
  EXPECT_EQ(manager->find("a"), a);  // kept for the retention
  EXPECT_TRUE(manager->register_process(entry("c")));
  EXPECT_FALSE(manager->register_process(entry("d")));
  std::vector<std::string> running;
  for (const auto& process : manager->running_entries()) running.push_back(process->process_id());
  std::sort(running.begin(), running.end());
  EXPECT_EQ(running, (std::vector<std::string>{"b", "c"}));
}

// With a 1 ms retention, an entry that finished 1 s ago is pruned by the lookup itself; an id
// never registered also gives nullptr.
TEST(ProcessManager, LookupPrunesEntriesPastRetention) {
  const auto manager =
      process_manager_new(nullptr, process_limits(RuntimeLimits{}), 1ms, SandboxConfig::software(), "/");
  auto old = entry("old");
  ASSERT_TRUE(manager->register_process(old));
  old->record_end(ExitInfo{}, ProcessEntry::Clock::now() - 1s);
  EXPECT_EQ(manager->find("old"), nullptr);
  EXPECT_EQ(manager->find("never"), nullptr);
}

// ---------------------------------------------------------------------------
// The exit watcher's timers, through start_process with a real bash. The
// runtime cannot be given a short lifetime from its command line, so these run
// here.

// Keeps every emitted event; process.exit lines can be held back for a while
// to show what waits for them.
class RecordingSink final : public protocol::EventSink {
 public:
  // `exit_delay` holds each process.exit event back before it is stored, delaying whichever thread
  // emitted it.
  explicit RecordingSink(std::chrono::milliseconds exit_delay = 0ms) : exit_delay_(exit_delay) {}

  // The sleep happens before the lock is taken, so readers waiting on other events are not blocked
  // by it.
  void emit(std::string line) override {
    protocol::Json event = protocol::Json::parse(line);
    if (event["event"] == "process.exit") std::this_thread::sleep_for(exit_delay_);
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }

  // The process.exit event of `command_id`, waiting up to `limit` for it.
  std::optional<protocol::Json> exit_of(const std::string& command_id, std::chrono::seconds limit = 30s) {
    // The predicate rescans every stored event on each wake; with a 0 s limit, wait_for still
    // evaluates it once, so events already stored are found without waiting.
    std::unique_lock lock(mutex_);
    std::optional<protocol::Json> found;
    changed_.wait_for(lock, limit, [&] {
      for (const protocol::Json& event : events_)
        if (event["command_id"] == command_id && event["event"] == "process.exit") found = event;
      return found.has_value();
    });
    return found;
  }

  // The stdout text of `command_id` once it holds `count` lines.
  std::string stdout_of(const std::string& command_id, std::size_t count) {
    // The text is rebuilt from scratch on each wake because chunks may split lines; on timeout the
    // partial text is returned.
    std::unique_lock lock(mutex_);
    std::string text;
    changed_.wait_for(lock, 30s, [&] {
      text.clear();
      for (const protocol::Json& event : events_)
        if (event["command_id"] == command_id && event["event"] == "process.output" &&
            event["data"]["stream"] == "stdout")
          text += event["data"]["chunk"].get<std::string>();
      return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count;
    });
    return text;
  }

 private:
  std::chrono::milliseconds exit_delay_;
  // Guards `events_`; `changed_` is notified after each append.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<protocol::Json> events_;
};

// make_manager must run before start or stop. TearDown shuts down whatever the manager still runs
// so no bash or sleep outlives the test.
class WatcherTimers : public ::testing::Test {
 protected:
  // The manager uses the given lifetime, a 600 s retention, this fixture's sink and the temporary
  // tree as base directory.
  void make_manager(std::uint64_t process_timeout_ms, std::chrono::milliseconds exit_delay = 0ms) {
    sink_ = std::make_shared<RecordingSink>(exit_delay);
    RuntimeLimits limits;
    limits.process_timeout_ms = process_timeout_ms;
    manager_ = process_manager_new(sink_, process_limits(limits), 600s, SandboxConfig::software(), tree_.base());
  }

  void TearDown() override {
    if (manager_) shutdown_processes(*manager_);
  }

  // Starts `command` under the command id `id`; answers its process_id.
  std::string start(const std::string& id, const std::string& command) {
    // Each start gets request id "r-" plus its command id, no cancellation and a 10 s time-out.
    ProcessStart start{StartParams{command, std::nullopt, {}}, ShellKind::Bash, tree_.base(), id,
                       std::make_shared<CurrentRequestId>("r-" + id)};
    const protocol::Result<protocol::Json> started = start_process(*manager_, start, CancelToken(), 10s);
    EXPECT_TRUE(started) << (started ? "" : started.error().message);
    return started ? (*started)["process_id"].get<std::string>() : "";
  }

  protocol::Result<protocol::Json> stop(const std::string& process_id, bool force, std::uint64_t grace_ms,
                    std::chrono::milliseconds timeout) {
    // Stop parameters are the process id, the force flag and the grace in milliseconds.
    return stop_process(*manager_, StopParams{process_id, force, grace_ms}, CancelToken(), timeout);
  }

  TempTree tree_;
  std::shared_ptr<RecordingSink> sink_;
  std::unique_ptr<ProcessManager> manager_;
};

// A 300 ms lifetime kills the shell and the backgrounded sleep alike; the exit reports reason
// "timeout" with SIGKILL. A stop afterwards returns that recorded end, with stopped false since
// the reason is not Stopped.
TEST_F(WatcherTimers, LifetimeKillsARunningProcess) {
  make_manager(300);
  const std::string id = start("c", "sleep 60 & echo $!; wait");
  // stoi reads the pid from the first line and stops at its newline.
  const int sleeper = std::stoi(sink_->stdout_of("c", 1));
  const auto exit = sink_->exit_of("c");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["data"], protocol::Json({{"exit_code", nullptr}, {"reason", "timeout"}, {"signal", SIGKILL}}));
  EXPECT_TRUE(wait_until_gone({sleeper}, 5s));
  // A stop afterwards reports the end as it was: not stopped.
  const protocol::Result<protocol::Json> answer = stop(id, true, 0, 10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, protocol::Json({{"exit_code", nullptr}, {"process_id", id}, {"signal", SIGKILL},
                           {"stopped", false}}));
}

// A zero lifetime is clamped to 1 ms, so "sleep 60" is killed almost at once with reason "timeout"
// and no exit code.
TEST_F(WatcherTimers, ZeroLifetimeBecomesOneMillisecond) {
  make_manager(0);
  EXPECT_EQ(manager_->process_timeout(), 1ms);
  start("c", "sleep 60");
  const auto exit = sink_->exit_of("c");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["data"]["reason"], "timeout");
  EXPECT_EQ((*exit)["data"]["exit_code"], nullptr);
}

// The 1 s lifetime fires inside the 20 s grace; the stop still succeeds within its 30 s time-out
// but reports the timeout's record, stopped false.
TEST_F(WatcherTimers, LifetimeKeepsCountingThroughAGracePeriod) {
  make_manager(1000);
  const std::string id = start("c", "sleep 60");
  const protocol::Result<protocol::Json> answer = stop(id, false, 20000, 30s);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, protocol::Json({{"exit_code", nullptr}, {"process_id", id}, {"signal", SIGKILL},
                           {"stopped", false}}));
  EXPECT_EQ((*sink_->exit_of("c"))["data"]["reason"], "timeout");
}

// The shell exits with 3 while the sleep holds its pipes, so the watcher keeps draining; the 1 s
// lifetime ends the drain and kills the sleep, and the record keeps code 3 with no signal but
// reason "timeout".
TEST_F(WatcherTimers, LifetimeEndsTheDrainAndKeepsTheShellsExitCode) {
  make_manager(1000);
  start("c", "sleep 60 & echo $!; exit 3");
  const int sleeper = std::stoi(sink_->stdout_of("c", 1));
  const auto exit = sink_->exit_of("c");
  ASSERT_TRUE(exit);
  EXPECT_EQ((*exit)["data"], protocol::Json({{"exit_code", 3}, {"reason", "timeout"}, {"signal", nullptr}}));
  EXPECT_TRUE(wait_until_gone({sleeper}, 5s));
}

// A grace beyond the clock's range never fires: the process keeps running
// until something else stops it.
TEST_F(WatcherTimers, HugeGraceNeverFires) {
  // A grace of the uint64 maximum never fires, so the 500 ms stop times out and the process keeps
  // running; a force stop still gets through, answering stopped true.
  make_manager(3'600'000);
  const std::string id = start("c", "sleep 60");
  const protocol::Result<protocol::Json> answer = stop(id, false, std::numeric_limits<std::uint64_t>::max(), 500ms);
  ASSERT_FALSE(answer) << answer->dump();
  EXPECT_EQ(answer.error().code, protocol::ErrorCode::Timeout);
  EXPECT_TRUE(manager_->find(id)->running());
  const protocol::Result<protocol::Json> forced = stop(id, true, 0, 30s);
  ASSERT_TRUE(forced);
  EXPECT_EQ((*forced)["stopped"], true);
}

// The shutdown returns only once every process.exit event is out, so the
// runtime never exits before writing them.
TEST_F(WatcherTimers, ShutdownWaitsForTheExitEvents) {
  // Each process.exit is held back 300 ms. shutdown_processes returns only after both are stored,
  // which the 0 s lookups prove, since they do not wait.
  make_manager(3'600'000, 300ms);
  start("a", "sleep 60");
  start("b", "sleep 60");
  shutdown_processes(*manager_);
  for (const char* id : {"a", "b"}) {
    const auto exit = sink_->exit_of(id, 0s);
    ASSERT_TRUE(exit) << id;
    EXPECT_EQ((*exit)["data"]["reason"], "client_shutdown");
  }
}

}  // namespace
}  // namespace orvex::runtime
