// The executor's race of a blocking job against the command's deadline and
// its cancellation, with fake jobs whose course each test steers, and the
// per-path lock around the file-changing branches.
#include "commands/command_support/job_race.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "protocol/command_types.hpp"
#include "pipeline/dispatcher.hpp"
#include "pipeline/command_preparation.hpp"
#include "pipeline/executor.hpp"
#include "file_job_test_support.hpp"
#include "commands/files/atomic_write.hpp"
#include "commands/files/file_delete.hpp"
#include "commands/files/file_patch.hpp"
#include "commands/files/file_read.hpp"
#include "kit/blocking_pool.hpp"
#include "workspace_test_support.hpp"

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;

// Long enough for a faulty build to fail instead of hanging.
constexpr auto kPatience = 10s;
// How long a test watches for an answer that must not come yet.
constexpr auto kQuiet = 100ms;

// A door a fake job waits at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, kPatience, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Waits (bounded) until `condition` holds.
template <typename Condition>
bool eventually(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// What the test sees of a running fake job.
struct JobProbe {
  Gate started;
  Gate release;
  std::atomic<bool> ended{false};
};

enum class Course { Finishes, StopsAtFlag, FailsOther, Throws };
enum class Trigger { None, Deadline, Cancel };

protocol::RuntimeError other_failure() {
  return protocol::with_details(protocol::runtime_error(protocol::ErrorCode::Conflict, "a.txt: expected_sha256 uyuşmuyor"),
                      protocol::Json{{"path", "a.txt"}, {"reason", "sha256_mismatch"}});
}

// A file-changing job: reports its start, waits for the flag when the test
// fires a trigger, then for the test's release, and ends by its course.
template <typename Record>
auto fake_stoppable_job(std::shared_ptr<JobProbe> probe, JobCancelFlag flag, bool await_flag,
                        Course course, Record record) {
  return [probe = std::move(probe), flag, await_flag, course, record]() -> protocol::Result<Record> {
    probe->started.open();
    if (await_flag) eventually([&] { return flag.is_set(); });
    probe->release.wait();
    probe->ended = true;
    switch (course) {
      case Course::Finishes: return record;
      case Course::StopsAtFlag: return fail(protocol::cancelled_error());
      case Course::FailsOther: return fail(other_failure());
      case Course::Throws: throw std::runtime_error("boom");
    }
    return record;
  };
}

struct Answer {
  protocol::Result<protocol::Json> value;
  bool job_ended_first = false;
};

// ---------------------------------------------------------------------------
// file.write, file.patch and file.delete: the flag, and the wait to the end.

struct StoppableOp {
  const char* name;
  const char* operation;
};

const StoppableOp kStoppableOps[] = {
    {"Write", "dosya yazma"}, {"Patch", "dosya yama"}, {"Delete", "dosya silme"}};

// The record each operation's job returns.
template <typename Visit>
auto with_record(const StoppableOp& op, Visit visit) {
  const std::string digest(64, 'a');
  if (std::string_view(op.name) == "Write") return visit(WriteResult{"a.txt", 3, digest, true});
  if (std::string_view(op.name) == "Patch") return visit(PatchResult{"a.txt", 2, digest});
  return visit(DeleteResult{"a.txt", true});
}

template <typename Record>
protocol::Json record_json(const Record& record) {
  if constexpr (requires { record.to_json(); }) return record.to_json();
  else return to_json(record);
}

using StoppableCase = std::tuple<int, Trigger, Course>;

class StoppableRace : public ::testing::TestWithParam<StoppableCase> {};

TEST_P(StoppableRace, AnswersOnlyAfterTheJobEnded) {
  const auto [op_index, trigger, course] = GetParam();
  const StoppableOp& op = kStoppableOps[op_index];
  with_record(op, [&](auto record) {
    auto probe = std::make_shared<JobProbe>();
    const JobCancelFlag flag;
    const CancelToken token;
    const std::chrono::nanoseconds timeout = trigger == Trigger::Deadline ? 30ms : 60s;
    auto job = spawn_blocking(
        fake_stoppable_job(probe, flag, trigger != Trigger::None, course, record));
    auto answer = std::async(std::launch::async, [&, job = std::move(job)]() mutable {
      Answer out{await_stoppable_job(std::move(job), flag, timeout, token, op.operation)};
      out.job_ended_first = probe->ended;
      return out;
    });
    ASSERT_TRUE(probe->started.wait());
    if (trigger == Trigger::Cancel) token.cancel();
    if (trigger != Trigger::None) {
      EXPECT_TRUE(eventually([&] { return flag.is_set(); })) << "the flag is set at the trigger";
    }
    EXPECT_EQ(answer.wait_for(kQuiet), std::future_status::timeout) << "answered before the job ended";
    probe->release.open();
    const Answer got = answer.get();
    EXPECT_TRUE(got.job_ended_first);
    EXPECT_EQ(flag.is_set(), trigger != Trigger::None) << "only a trigger sets the flag";

    switch (course) {
      case Course::Finishes:
        ASSERT_TRUE(got.value) << got.value.error().message;
        EXPECT_EQ(*got.value, record_json(record));
        break;
      case Course::StopsAtFlag: {
        const protocol::RuntimeError expected = trigger == Trigger::Deadline
                                          ? file_op_timeout(30ms, op.operation)
                                          : protocol::cancelled_error();
        ASSERT_FALSE(got.value);
        EXPECT_EQ(got.value.error(), expected);
        break;
      }
      case Course::FailsOther:
        ASSERT_FALSE(got.value);
        EXPECT_EQ(got.value.error(), other_failure());
        break;
      case Course::Throws:
        ASSERT_FALSE(got.value);
        EXPECT_EQ(got.value.error(),
                  protocol::runtime_error(protocol::ErrorCode::Internal,
                                std::string(op.operation) + " görevi başarısız oldu: boom"));
        break;
    }
  });
}

std::string stoppable_case_name(const ::testing::TestParamInfo<StoppableCase>& info) {
  static const char* const triggers[] = {"NoTrigger", "Deadline", "Cancel"};
  static const char* const courses[] = {"Finishes", "StopsAtFlag", "FailsOther", "Throws"};
  return std::string(kStoppableOps[std::get<0>(info.param)].name) +
         triggers[static_cast<int>(std::get<1>(info.param))] +
         courses[static_cast<int>(std::get<2>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoppableRace,
    ::testing::Combine(::testing::Values(0, 1, 2),
                       ::testing::Values(Trigger::None, Trigger::Deadline, Trigger::Cancel),
                       ::testing::Values(Course::Finishes, Course::StopsAtFlag, Course::FailsOther,
                                         Course::Throws)),
    stoppable_case_name);

TEST(StoppableRaceTimeout, MessageAndDetailsOfTheDefaultTimeout) {
  const protocol::RuntimeError error = file_op_timeout(10000ms, "dosya yazma");
  EXPECT_EQ(error.code, protocol::ErrorCode::Timeout);
  EXPECT_EQ(error.message, "dosya yazma zaman aşımına uğradı");
  EXPECT_TRUE(error.retryable);
  EXPECT_EQ(error.details, protocol::Json({{"timeout_ms", 10000}}));
}

// ---------------------------------------------------------------------------
// file.read and directory.list: the answer comes at once, the job runs on.

// A reading job's record that owns a payload the test can watch being freed.
struct WatchedRecord {
  std::shared_ptr<std::string> payload;
  protocol::Json to_json() const { return protocol::Json{{"payload", *payload}}; }
};

struct ReadingJob {
  std::shared_ptr<JobProbe> probe = std::make_shared<JobProbe>();
  std::weak_ptr<std::string> payload;
  JobHandle<protocol::Result<WatchedRecord>> handle;
};

ReadingJob spawn_reading_job(Course course) {
  ReadingJob job;
  auto payload = std::make_shared<std::string>(1 << 20, 'x');
  job.payload = payload;
  job.handle = spawn_blocking([probe = job.probe, payload = std::move(payload),
                               course]() mutable -> protocol::Result<WatchedRecord> {
    probe->started.open();
    probe->release.wait();
    probe->ended = true;
    if (course == Course::Throws) throw std::runtime_error("boom");
    if (course == Course::FailsOther) return fail(other_failure());
    return WatchedRecord{std::move(payload)};
  });
  return job;
}

const protocol::RuntimeError kReadTimeout = file_op_timeout(30ms, "dosya okuma");

protocol::Result<protocol::Json> await_read(ReadingJob& job, std::chrono::nanoseconds timeout, const CancelToken& token) {
  return await_reading_job(std::move(job.handle), timeout, token, kReadTimeout,
                           "okuma görevi başarısız oldu: ");
}

struct ReadingCase {
  const char* name;
  Trigger trigger;
};

class ReadingRace : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ReadingRace, AnswersAtOnceAndDropsTheLateResult) {
  ReadingJob job = spawn_reading_job(Course::Finishes);
  const CancelToken token;
  const bool deadline = GetParam().trigger == Trigger::Deadline;
  auto answer = std::async(std::launch::async, [&] {
    return await_read(job, deadline ? std::chrono::nanoseconds(30ms) : std::chrono::nanoseconds(60s), token);
  });
  ASSERT_TRUE(job.probe->started.wait());
  if (!deadline) token.cancel();
  ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready) << "no answer while the job runs";
  const protocol::Result<protocol::Json> got = answer.get();
  EXPECT_FALSE(job.probe->ended) << "the job still runs after the answer";
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), deadline ? kReadTimeout : protocol::cancelled_error());
  // The job runs to its end on its own; its result is then freed, unread.
  job.probe->release.open();
  EXPECT_TRUE(eventually([&] { return job.payload.expired(); })) << "the late result was kept";
}

INSTANTIATE_TEST_SUITE_P(Triggers, ReadingRace,
                         ::testing::Values(ReadingCase{"Deadline", Trigger::Deadline},
                                           ReadingCase{"Cancel", Trigger::Cancel}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadingRaceEnd, JobThatEndsFirstGivesItsAnswer) {
  struct Case {
    Course course;
    protocol::Result<protocol::Json> expected;
  };
  const Case cases[] = {
      {Course::Finishes, protocol::Json{{"payload", std::string(1 << 20, 'x')}}},
      {Course::FailsOther, fail(other_failure())},
      {Course::Throws, fail(protocol::runtime_error(protocol::ErrorCode::Internal, "okuma görevi başarısız oldu: boom"))},
  };
  for (const Case& c : cases) {
    ReadingJob job = spawn_reading_job(c.course);
    job.probe->release.open();
    EXPECT_EQ(await_read(job, 60s, CancelToken()), c.expected) << static_cast<int>(c.course);
  }
}

TEST(ReadingRaceEnd, FinishedJobWinsOverAPassedDeadline) {
  for (int round = 0; round < 20; ++round) {
    auto [sender, handle] = make_oneshot<JobOutcome<protocol::Result<WatchedRecord>>>();
    sender.send(protocol::Result<WatchedRecord>(WatchedRecord{std::make_shared<std::string>("done")}));
    const protocol::Result<protocol::Json> got = await_reading_job(std::move(handle), 0ns, CancelToken(), kReadTimeout,
                                               "okuma görevi başarısız oldu: ");
    ASSERT_EQ(got, protocol::Result<protocol::Json>(protocol::Json{{"payload", "done"}})) << "round " << round;
  }
}

TEST(ResultValue, RecordThatCannotBeWrittenIsAnInternalError) {
  FileReadResult record;
  record.content = "\xff";
  record.encoding = "utf-8";
  record.sha256 = std::string(64, '0');
  const protocol::Result<protocol::Json> value = to_result_value(record);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().code, protocol::ErrorCode::Internal);
  EXPECT_TRUE(value.error().retryable);
  EXPECT_THAT(value.error().message, StartsWith("sonuç serileştirilemedi: "));
  EXPECT_EQ(value.error().details, std::nullopt);
}

// ---------------------------------------------------------------------------
// Through the executor's branches: the per-path lock around real jobs.

using testing::read_text;
using testing::temp_names;

// One command of a workspace, with everything its PreparedCommand borrows.
struct CommandRun {
  std::shared_ptr<Dispatcher> dispatcher;
  protocol::Request request;
  mutable CommandParams params;  // taken over by the one execution
  RequestPaths paths;
  CommandLimits limits;
  CancelToken token;
  std::shared_ptr<CurrentRequestId> request_id = std::make_shared<CurrentRequestId>("r");

  protocol::Result<protocol::Json> execute() const {
    const protocol::CommandTypeInfo& info = *protocol::command_type_info(request.type);
    return execute_command(PreparedCommand{*dispatcher, request, info, params, paths, limits, token, request_id});
  }
};

// Runs the command on a thread of its own; a hung command fails the test
// without blocking it.
std::shared_future<protocol::Result<protocol::Json>> start(std::shared_ptr<CommandRun> run) {
  auto task = std::make_shared<std::packaged_task<protocol::Result<protocol::Json>()>>([run] { return run->execute(); });
  std::shared_future<protocol::Result<protocol::Json>> answer = task->get_future().share();
  std::thread([task] { (*task)(); }).detach();
  return answer;
}

// True when the lock of `key` can be taken within the patience.
bool lock_is_free(const std::shared_ptr<FileLocks>& locks, const std::string& key) {
  auto taken = std::make_shared<std::promise<void>>();
  std::future<void> done = taken->get_future();
  std::thread([locks, key, taken] {
    PathLock::Guard guard = locks->lock_path(key);
    taken->set_value();
  }).detach();
  return done.wait_for(kPatience) == std::future_status::ready;
}

struct ChangingOp {
  const char* type;
  const char* operation;
  protocol::Json params;          // changes "a.txt" from "old\n"
  protocol::Json failing_params;  // refused by the job itself
  protocol::ErrorCode failing_code;
};

const std::vector<ChangingOp>& changing_ops() {
  static const std::vector<ChangingOp> ops = {
      {"file.write", "dosya yazma", {{"path", "a.txt"}, {"content", "new\n"}},
       {{"path", "a.txt"}, {"content", "new\n"}, {"overwrite", false}}, protocol::ErrorCode::AlreadyExists},
      {"file.patch", "dosya yama", {{"path", "a.txt"}, {"edits", {{{"old", "old"}, {"new", "new"}}}}},
       {{"path", "a.txt"}, {"edits", {{{"old", "gone"}, {"new", "new"}}}}}, protocol::ErrorCode::PatchFailed},
      // The delete is refused once a.txt has been made a folder.
      {"file.delete", "dosya silme", {{"path", "a.txt"}}, {{"path", "a.txt"}, {"recursive", false}},
       protocol::ErrorCode::InvalidRequest},
  };
  return ops;
}

class LockedBranches : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher->root = tree.base();
    dispatcher->file_locks = std::make_shared<FileLocks>();
    reset_file();
  }

  void reset_file() { tree.file("a.txt", "old\n"); }
  bool unchanged() const { return read_text(tree.path("a.txt")) == "old\n" && temp_names(tree.base()).empty(); }
  bool changed(const ChangingOp& op) const {
    if (std::string(op.type) == "file.delete") return !std::filesystem::exists(tree.path("a.txt"));
    return read_text(tree.path("a.txt")) == "new\n";
  }

  std::shared_ptr<CommandRun> command(const ChangingOp& op, const protocol::Json& params,
                                      std::chrono::milliseconds timeout = 10s) {
    auto run = std::make_shared<CommandRun>();
    run->dispatcher = dispatcher;
    run->request.type = op.type;
    run->request.params = params;
    const protocol::CommandTypeInfo& info = *protocol::command_type_info(op.type);
    auto read = read_command_params(info.command_kind, params);
    EXPECT_TRUE(read) << read.error().message;
    if (read) run->params = std::move(*read);
    // The preparation's limits step finishes the parameters (file.write's bytes).
    EXPECT_TRUE(command_limits(*dispatcher, run->request, info, run->params));
    auto paths = resolve_request_paths(*dispatcher, info, run->params);
    EXPECT_TRUE(paths) << paths.error().message;
    if (paths) run->paths = std::move(*paths);
    run->limits.content_max_bytes = 1 << 20;
    run->limits.timeout = timeout;
    return run;
  }

  testing::TempTree tree;
  std::shared_ptr<Dispatcher> dispatcher = std::make_shared<Dispatcher>();
};

// Every thread of the shared blocking pool busy, so that a job spawned now
// would have to start a thread of its own: blockers are added until each
// thread holds one.
class BusyPool {
 public:
  BusyPool() {
    for (int spawned = 1; spawned <= 1024; ++spawned) {
      BlockingPool::shared().spawn([state = state_] {
        ++state->started;
        state->gate.wait();
      });
      eventually([&] { return state_->started == spawned; });
      if (saturated()) return;
    }
  }
  ~BusyPool() { state_->gate.open(); }
  // True when no thread of the pool is idle.
  bool saturated() const {
    return BlockingPool::shared().thread_count() == static_cast<std::size_t>(state_->started.load());
  }

 private:
  struct State {
    Gate gate;
    std::atomic<int> started{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A cancel that arrives while the command waits for the lock is honoured
// once the lock is taken: no job is started and nothing changes.
TEST_F(LockedBranches, CancelWhileWaitingForTheLockChangesNothing) {
  for (const ChangingOp& op : changing_ops()) {
    SCOPED_TRACE(op.type);
    reset_file();
    const BusyPool busy;
    ASSERT_TRUE(busy.saturated());
    auto run = command(op, op.params);
    PathLock::Guard held = dispatcher->file_locks->lock_path("a.txt");
    auto answer = start(run);
    EXPECT_EQ(answer.wait_for(kQuiet), std::future_status::timeout) << "ran without the lock";
    run->token.cancel();
    EXPECT_EQ(answer.wait_for(kQuiet), std::future_status::timeout)
        << "the lock wait is not cut short by a cancel";
    held = PathLock::Guard();
    ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(answer.get(), protocol::Result<protocol::Json>(fail(protocol::cancelled_error())));
    EXPECT_TRUE(busy.saturated()) << "a job was spawned for a cancelled command";
    EXPECT_TRUE(unchanged());
    EXPECT_TRUE(lock_is_free(dispatcher->file_locks, "a.txt"));
  }
}

// Every way out of a file-changing branch releases the lock, and the answer
// tells whether the file changed.
TEST_F(LockedBranches, LockIsReleasedOnEveryWayOut) {
  // Parameters are read before any branch runs; the early way out of a
  // branch is a path the preparation did not resolve.
  enum class Way { Succeeds, JobFails, DeadlineAtOnce, CancelledBefore, NoResolvedPath };
  for (const ChangingOp& op : changing_ops()) {
    for (Way way : {Way::Succeeds, Way::JobFails, Way::DeadlineAtOnce, Way::CancelledBefore,
                    Way::NoResolvedPath}) {
      SCOPED_TRACE(std::string(op.type) + " way " + std::to_string(static_cast<int>(way)));
      reset_file();
      if (way == Way::JobFails && std::string(op.type) == "file.delete") {
        std::filesystem::remove(tree.path("a.txt"));
        std::filesystem::create_directory(tree.path("a.txt"));
      }
      protocol::Json params = way == Way::JobFails ? op.failing_params : op.params;
      auto run = command(op, params, way == Way::DeadlineAtOnce ? 0ms : 10s);
      if (way == Way::NoResolvedPath) run->paths.clear();
      if (way == Way::CancelledBefore) run->token.cancel();
      auto answer = start(run);
      ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
      const protocol::Result<protocol::Json> got = answer.get();
      EXPECT_TRUE(lock_is_free(dispatcher->file_locks, "a.txt"));

      switch (way) {
        case Way::Succeeds:
          EXPECT_TRUE(got) << got.error().message;
          EXPECT_TRUE(changed(op));
          break;
        case Way::JobFails:
          ASSERT_FALSE(got);
          EXPECT_EQ(got.error().code, op.failing_code);
          if (std::string(op.type) == "file.delete") {
            EXPECT_EQ(got.error().details, protocol::Json({{"path", "a.txt"}, {"reason", "is_directory"}}));
            EXPECT_TRUE(std::filesystem::is_directory(tree.path("a.txt")));
            std::filesystem::remove(tree.path("a.txt"));
          } else {
            EXPECT_TRUE(unchanged());
          }
          break;
        case Way::DeadlineAtOnce:
          // Either the job stopped on the flag, or it had passed its last
          // look and its result stands; the file tells which.
          if (got) {
            EXPECT_TRUE(changed(op));
          } else {
            EXPECT_EQ(got.error(), file_op_timeout(0ms, op.operation));
            EXPECT_TRUE(unchanged());
          }
          break;
        case Way::CancelledBefore:
          EXPECT_EQ(got, protocol::Result<protocol::Json>(fail(protocol::cancelled_error())));
          EXPECT_TRUE(unchanged());
          break;
        case Way::NoResolvedPath:
          ASSERT_FALSE(got);
          EXPECT_EQ(got.error().code, protocol::ErrorCode::Internal);
          EXPECT_TRUE(unchanged());
          break;
      }
    }
  }
}

// The lock is held until the job has ended: a long removal of a tree is
// complete by the time anybody else gets the lock of its path.
TEST_F(LockedBranches, LockIsHeldUntilTheJobHasEnded) {
  constexpr int kFolders = 20, kFiles = 100;
  for (int d = 0; d < kFolders; ++d)
    for (int f = 0; f < kFiles; ++f) tree.file("big/d" + std::to_string(d) + "/f" + std::to_string(f));
  const auto entries = [&] {
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(tree.path("big"), error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
      ++count;
    return count;
  };
  const std::size_t all = entries();
  const ChangingOp& remove = changing_ops()[2];
  auto answer = start(command(remove, {{"path", "big"}, {"recursive", true}}));
  EXPECT_TRUE(eventually([&] { return entries() < all; })) << "the removal never started";

  auto locks = dispatcher->file_locks;
  auto tree_left = std::make_shared<std::promise<bool>>();
  std::future<bool> left = tree_left->get_future();
  std::thread([locks, tree_left, big = tree.path("big")] {
    PathLock::Guard guard = locks->lock_path("big");
    tree_left->set_value(std::filesystem::exists(big));
  }).detach();
  ASSERT_EQ(left.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(left.get()) << "the lock was free while the job still removed the tree";
  ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(answer.get());
}

// The command's timeout starts once it holds the lock: a wait for the lock
// longer than the timeout does not make it time out.
TEST_F(LockedBranches, TimeoutStartsOnceTheLockIsHeld) {
  for (const ChangingOp& op : changing_ops()) {
    SCOPED_TRACE(op.type);
    reset_file();
    PathLock::Guard held = dispatcher->file_locks->lock_path("a.txt");
    auto answer = start(command(op, op.params, 200ms));
    EXPECT_EQ(answer.wait_for(400ms), std::future_status::timeout);
    held = PathLock::Guard();
    ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
    const protocol::Result<protocol::Json> got = answer.get();
    EXPECT_TRUE(got) << got.error().message;
    EXPECT_TRUE(changed(op));
  }
}

// A command queued behind another change of the same path runs after it and
// sees its result; other paths do not wait.
TEST_F(LockedBranches, SamePathWaitsOtherPathsDoNot) {
  const ChangingOp& write = changing_ops()[0];
  PathLock::Guard held = dispatcher->file_locks->lock_path("a.txt");
  auto blocked = start(command(write, write.params));
  tree.file("b.txt", "old\n");
  auto other = start(command(write, {{"path", "b.txt"}, {"content", "new\n"}}));
  ASSERT_EQ(other.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(other.get());
  EXPECT_EQ(read_text(tree.path("b.txt")), "new\n");
  EXPECT_EQ(blocked.wait_for(kQuiet), std::future_status::timeout);
  EXPECT_EQ(read_text(tree.path("a.txt")), "old\n");
  held = PathLock::Guard();
  ASSERT_EQ(blocked.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(blocked.get());
  EXPECT_EQ(read_text(tree.path("a.txt")), "new\n");
}

}  // namespace
}  // namespace orvex::runtime
