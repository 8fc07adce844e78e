// The pieces a child run is made of: the optional input pipe, the
// confinement hook, the output pumps with their shared budget and their
// abandonment, the race of a child against a deadline and an interrupt, and
// the blocking notice around waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_test_support.hpp"
#include "platform/blocking_notice.hpp"
#include "platform/child_process.hpp"
#include "platform/child_race.hpp"
#include "platform/fd_wait.hpp"
#include "platform/output_pump.hpp"

namespace orvex::platform {
namespace {

using namespace std::chrono_literals;

// Gives children only a fixed PATH of system folders, so bare names such as cat, sh, true and
// sleep are found through the PATH of the child's own environment.
std::vector<std::pair<std::string, std::string>> test_env() {
  return {{"PATH", "/usr/local/bin:/usr/bin:/bin"}};
}

// Records a failed start with its errno but still returns an empty ChildHandle, so the calling
// test goes on instead of stopping; the streamed 0 is printed only on success, where EXPECT_TRUE
// prints nothing.
ChildHandle spawn_ok(ChildSpec spec) {
  auto child = spawn_child(spec);
  EXPECT_TRUE(child.has_value()) << (child ? 0 : child.error());
  return child ? std::move(*child) : ChildHandle();
}

// A raisable interrupt whose watches can be dropped, as a program's
// cancellation would offer it.
class TestInterrupt final : public WaitInterrupt {
 public:
  // The wakes run under the lock, so a dropped watch never sees its wake
  // still running.
  void raise() {
    std::lock_guard lock(state_->mutex);
    // A second raise returns here, so each registered wake runs at most once.
    if (state_->raised) return;
    state_->raised = true;
    for (auto& [id, wake] : state_->wakes) wake();
    // Clearing after the wakes run means a watch dropped later erases an id that is already gone,
    // which is harmless for std::map.
    state_->wakes.clear();
  }

  bool raised() const override {
    std::lock_guard lock(state_->mutex);
    return state_->raised;
  }

  // A wake registered after the raise is called at once, outside the lock, so a wake that calls
  // raised() cannot deadlock on the non-recursive mutex; nullptr is returned because there is then
  // no watch to drop.
  std::shared_ptr<void> on_raise(std::function<void()> wake) const override {
    std::unique_lock lock(state_->mutex);
    if (state_->raised) {
      lock.unlock();
      wake();
      return nullptr;
    }
    const int id = state_->next_id++;
    state_->wakes.emplace(id, std::move(wake));
    // The returned pointer owns no object; its deleter erases this wake when the last copy is
    // dropped, and it captures the shared State so the erase stays valid even after the
    // TestInterrupt itself is gone.
    return std::shared_ptr<void>(nullptr, [state = state_, id](void*) {
      std::lock_guard lock(state->mutex);
      state->wakes.erase(id);
    });
  }

 private:
  struct State {
    std::mutex mutex;
    bool raised = false;
    int next_id = 0;
    std::map<int, std::function<void()>> wakes;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Lists every open descriptor of `pid` as its number plus the first five characters of its link
// target, so a Linux pipe shows as "0:pipe:". The list is sorted as strings so it can be compared
// with a fixed vector.
std::vector<std::string> fd_links(pid_t pid) {
  std::vector<std::string> links;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    links.push_back(entry.path().filename().string() + ":" +
                    std::filesystem::read_symlink(entry.path()).string().substr(0, 5));
  std::sort(links.begin(), links.end());
  return links;
}

TEST(ChildInput, PipeCarriesTheInputAndClosingItEndsTheStream) {
  ChildSpec spec{"cat", {}, "/", test_env()};
  spec.stdin_pipe = true;
  ChildHandle child = spawn_ok(spec);
  UniqueFd input = child.take_stdin();
  UniqueFd output = child.take_stdout();
  ASSERT_TRUE(input.valid());
  // The write end handed to the parent must not be one of the parent's standard streams.
  EXPECT_GT(input.get(), 2);
  EXPECT_EQ(::write(input.get(), "hello\n", 6), 6);
  std::string echoed(6, '\0');
  // The loop repeats because a pipe read may return fewer bytes than asked.
  for (std::size_t got = 0; got < echoed.size();) {
    const ssize_t n = ::read(output.get(), echoed.data() + got, echoed.size() - got);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(echoed, "hello\n");
  // Once it runs (its loader is done), the child holds its three streams and
  // nothing else, all of them pipes.
  EXPECT_EQ(fd_links(child.pid()), (std::vector<std::string>{"0:pipe:", "1:pipe:", "2:pipe:"}));
  EXPECT_EQ(::write(input.get(), "more", 4), 4);
  // Closing the only write end gives cat end of input, so the read below stops after "more" and
  // cat exits with 0.
  input.reset();
  EXPECT_EQ(testing::read_fd_to_end(output.get()), "more");
  EXPECT_EQ(child.wait()->exit_code, 0);
}

TEST(ChildInput, WithoutThePipeThereIsNoWriteEnd) {
  ChildHandle child = spawn_ok({"cat", {}, "/", test_env()});
  EXPECT_FALSE(child.take_stdin().valid());
  EXPECT_EQ(testing::read_fd_to_end(child.take_stdout().get()), "");  // /dev/null is empty
  EXPECT_EQ(child.wait()->exit_code, 0);
}

// Hooks that run in the forked child, with system calls only.
int hook_writes_a_mark(const void* context, int error_fd) {
  // The error pipe stays open for the hook; the mark goes to standard error.
  if (::syscall(SYS_fcntl, error_fd, F_GETFD) < 0) return 9;
  const char* mark = static_cast<const char*>(context);
  (void)::syscall(SYS_write, 2, mark, 6);
  return 0;
}

// The nonzero return becomes the step spawn_child reports, and the errno set here becomes its
// error, as AFailedStepIsReportedWithItsErrno checks.
int hook_fails_at_step_3(const void*, int) {
  errno = EPERM;
  return 3;
}

TEST(ChildConfineHook, RunsInTheChildBeforeTheExec) {
  static const char kMark[] = "hooked";
  ChildSpec spec{"sh", {"-c", "echo ran"}, "/", test_env()};
  spec.confine = {hook_writes_a_mark, kMark};
  // Starting at -1 shows that a successful start leaves the step untouched.
  int step = -1;
  auto child = spawn_child(spec, &step);
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_EQ(step, -1) << "a start that succeeded reports no step";
  EXPECT_EQ(testing::read_fd_to_end(child->take_stderr().get()), "hooked");
  EXPECT_EQ(testing::read_fd_to_end(child->take_stdout().get()), "ran\n");
  EXPECT_EQ(child->wait()->exit_code, 0);
}

TEST(ChildConfineHook, AFailedStepIsReportedWithItsErrno) {
  ChildSpec spec{"true", {}, "/", test_env()};
  spec.confine = {hook_fails_at_step_3, nullptr};
  int step = 0;
  auto child = spawn_child(spec, &step);
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error(), EPERM);
  EXPECT_EQ(step, 3);
  // A failure outside the hook names no step.
  spec.confine = {};
  spec.program = "orvex-no-such-program";
  step = 0;
  child = spawn_child(spec, &step);
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error(), ENOENT);
  EXPECT_EQ(step, 0);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe make_pipe() {
  int ends[2];
  // O_CLOEXEC keeps these ends out of any child that is exec'd while the pipe is open.
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

TEST(OutputPump, BothStreamsShareOneBudget) {
  struct Case {
    std::uint64_t limit;
    std::string first, second;  // pumped one after the other
    std::string kept_first, kept_second;
    bool truncated_first, truncated_second;
  };
  // One budget spans both pumps. With limit 4, "abc" uses 3 bytes and "d" the last one, so "e" is
  // dropped and only the second pump is truncated. With limit 0, "abc" is dropped and truncated,
  // while the empty second text has nothing to drop.
  const Case cases[] = {
      {kNoOutputLimit, "abc", "de", "abc", "de", false, false},
      {5, "abc", "de", "abc", "de", false, false},
      {4, "abc", "de", "abc", "d", false, true},
      {2, "abc", "de", "ab", "", true, true},
      {0, "abc", "", "", "", true, false},
  };
  for (const Case& c : cases) {
    OutputBudget budget;
    budget.limit = c.limit;
    // A never-raised interrupt lets each pump run to end of input.
    const TestInterrupt never;
    std::string kept[2];
    bool truncated[2];
    const std::string* texts[2] = {&c.first, &c.second};
    for (int i = 0; i < 2; ++i) {
      Pipe pipe = make_pipe();
      ASSERT_EQ(::write(pipe.write.get(), texts[i]->data(), texts[i]->size()),
                static_cast<ssize_t>(texts[i]->size()));
      // The write end is closed first, so the pump sees end of input after the text.
      pipe.write.reset();
      PumpedBytes pumped = pump_output(std::move(pipe.read), budget, nullptr, never);
      kept[i] = pumped.bytes;
      truncated[i] = pumped.truncated;
    }
    EXPECT_EQ(kept[0], c.kept_first) << c.limit;
    EXPECT_EQ(kept[1], c.kept_second) << c.limit;
    EXPECT_EQ(truncated[0], c.truncated_first) << c.limit;
    EXPECT_EQ(truncated[1], c.truncated_second) << c.limit;
    EXPECT_EQ(budget.total.load(), c.first.size() + c.second.size()) << "every byte is drained";
  }
}

TEST(OutputPump, ForwardsEachKeptReadInsteadOfCollecting) {
  ChildHandle child = spawn_ok({"sh", {"-c", "head -c 100000 /dev/zero | tr '\\0' x"}, "/", test_env()});
  OutputBudget budget;
  budget.limit = 70000;
  std::string forwarded;
  std::size_t chunks = 0;
  const TestInterrupt never;
  PumpedBytes pumped = pump_output(
      child.take_stdout(), budget,
      [&](std::string_view bytes) {
        forwarded.append(bytes);
        ++chunks;
      },
      never);
  // When a forwarding callback is given, kept bytes go to the callback and none are collected in
  // `bytes`.
  EXPECT_EQ(pumped.bytes, "");
  EXPECT_TRUE(pumped.truncated);
  EXPECT_EQ(forwarded, std::string(70000, 'x'));
  // Each call forwards at most one buffer, so 70000 kept bytes take at least 70000 /
  // kPumpBufferBytes calls.
  EXPECT_GE(chunks, 70000 / kPumpBufferBytes);
  // The 30000 bytes over the limit are still read and counted in the total, but they are not
  // forwarded.
  EXPECT_EQ(budget.total.load(), 100000U);
}

TEST(OutputPump, AbandonmentFreesAPumpFromAPipeHeldOpen) {
  Pipe pipe = make_pipe();
  ASSERT_EQ(::write(pipe.write.get(), "early", 5), 5);
  OutputBudget budget;
  TestInterrupt abandon;
  std::thread raiser([&] {
    std::this_thread::sleep_for(50ms);
    abandon.raise();
  });
  const auto start = std::chrono::steady_clock::now();
  // The write end stays open, so no end of input comes; only the raise after 50 ms can end this
  // pump.
  PumpedBytes pumped = pump_output(std::move(pipe.read), budget, nullptr, abandon);
  raiser.join();
  EXPECT_EQ(pumped.bytes, "early") << "what was read before stays";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // An empty descriptor yields an empty result instead of a read.
  EXPECT_TRUE(pump_output(UniqueFd(), budget, nullptr, abandon).bytes.empty());
}

TEST(ChildRace, EachBranchCanWin) {
  {
    ChildHandle child = spawn_ok({"true", {}, "/", test_env()});
    EXPECT_EQ(race_child(child, deadline_after(10s), nullptr), ChildRaceWinner::ChildEnded);
  }
  {
    ChildHandle child = spawn_ok({"sleep", {"30"}, "/", test_env()});
    EXPECT_EQ(race_child(child, deadline_after(50ms), nullptr), ChildRaceWinner::DeadlinePassed);
    // Losing the race leaves `sleep 30` running; the handle still owns it.
    EXPECT_FALSE(child.has_exited()) << "the race kills nothing";
  }
  {
    ChildHandle child = spawn_ok({"sleep", {"30"}, "/", test_env()});
    TestInterrupt interrupt;
    std::thread raiser([&] {
      std::this_thread::sleep_for(50ms);
      interrupt.raise();
    });
    EXPECT_EQ(race_child(child, std::nullopt, &interrupt), ChildRaceWinner::Interrupted);
    raiser.join();
    // With the child ended and the interrupt raised, neither wins by its
    // position.
    ASSERT_TRUE(kill_tree_and_wait(child, 5s).has_value());
    std::set<ChildRaceWinner> winners;
    // With both conditions true, 200 races must produce both winners, so neither branch is checked
    // first in a fixed order.
    for (int i = 0; i < 200; ++i) winners.insert(race_child(child, std::nullopt, &interrupt));
    EXPECT_EQ(winners, (std::set<ChildRaceWinner>{ChildRaceWinner::ChildEnded,
                                                  ChildRaceWinner::Interrupted}));
  }
}

// Entries count the announced waits; depth returns to 0 only when each entry has its matching
// exit.
std::atomic<int> blocking_depth{0};
std::atomic<int> blocking_entries{0};

void count_blocking(bool entering) {
  if (entering) {
    ++blocking_entries;
    ++blocking_depth;
  } else {
    --blocking_depth;
  }
}

TEST(BlockingNotice, EveryWaitIsAnnouncedInPairs) {
  blocking_entries = 0;
  blocking_depth = 0;
  set_blocking_hook(count_blocking);
  Pipe pipe = make_pipe();
  // Nothing is written, so the 20 ms deadline ends the first announced wait.
  EXPECT_TRUE(wait_fd_ready(pipe.read.get(), deadline_after(20ms), nullptr).deadline);
  pipe.write.reset();
  // Closing the write end makes the read end ready at end of input; this is the second announced
  // wait.
  EXPECT_TRUE(wait_fd_ready(pipe.read.get(), std::nullopt, nullptr).fd);
  set_blocking_hook(nullptr);
  EXPECT_EQ(blocking_entries.load(), 2);
  EXPECT_EQ(blocking_depth.load(), 0);
  (void)wait_fd_ready(pipe.read.get(), std::nullopt, nullptr);
  EXPECT_EQ(blocking_entries.load(), 2) << "a removed hook is not called";
}

}  // namespace
}  // namespace orvex::platform
