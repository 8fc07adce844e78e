// The runtime's errors for the platform's child layer: a start that fails
// and a tree kill whose wait runs out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_support/child_control.hpp"

namespace orvex::runtime {
namespace {

using namespace std::chrono_literals;

std::vector<std::pair<std::string, std::string>> test_env() {
  return {{"PATH", "/usr/local/bin:/usr/bin:/bin"}};
}

TEST(ChildProcess, MissingProgramIsIoErrorNotFound) {
  auto child = spawn_child({"orvex-no-such-program", {}, "/", test_env()});
  ASSERT_FALSE(child.has_value());
  const protocol::RuntimeError error = process_io_error(child.error());
  EXPECT_EQ(error.code, protocol::ErrorCode::IoError);
  EXPECT_TRUE(error.retryable);
  EXPECT_THAT(error.message, ::testing::StartsWith("süreç başlatılamadı: "));
  EXPECT_EQ(error.details, (protocol::Json{{"kind", "NotFound"}}));
}

TEST(ChildProcess, KillWhoseWaitRunsOutIsAnError) {
  // A handle whose group is one child and whose pidfd watches another that
  // does not die: the kill succeeds, the wait for the end runs out.
  auto killed = spawn_child({"sleep", {"30"}, "/", test_env()});
  auto survivor = spawn_child({"sleep", {"30"}, "/", test_env()});
  ASSERT_TRUE(killed.has_value() && survivor.has_value());
  ChildHandle mixed(killed->pid(), platform::UniqueFd(::fcntl(survivor->pidfd(), F_DUPFD_CLOEXEC, 3)),
                    platform::UniqueFd(), platform::UniqueFd());
  const protocol::Status status = kill_tree(mixed, 100ms);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().code, protocol::ErrorCode::IoError);
  EXPECT_THAT(status.error().message, ::testing::StartsWith("süreç ağacı sonlandırılamadı: "));
  EXPECT_EQ(status.error().details, (protocol::Json{{"kind", "TimedOut"}, {"reason", "kill_tree_failed"}}));
  survivor->release();  // reaps the survivor, so `mixed` finds nothing left to reap
}

}  // namespace
}  // namespace orvex::runtime
