// The runtime child dies with the client: killing the client with SIGKILL
// leaves no runtime behind.
#include <gtest/gtest.h>
#include <signal.h>

#include "bridge_fixture.hpp"
#include "platform/child_process.hpp"
#include "platform/fd_wait.hpp"

namespace orvex::client::runtime_link::testing {
namespace {

TEST(ChildGuard, RuntimeDiesWhenTheClientIsKilled) {
  platform::testing::TempTree workspace;
  platform::ChildSpec spec;
  spec.program = ORVEX_BRIDGE_HOLDER;
  spec.args = {ORVEX_RUNTIME_BIN, workspace.base()};
  spec.cwd = workspace.base();
  spec.env = {{"PATH", "/usr/bin:/bin"}};
  auto holder = platform::spawn_child(spec);
  ASSERT_TRUE(holder.has_value());
  platform::UniqueFd out = holder->take_stdout();
  std::string text;
  char buffer[64];
  while (text.find('\n') == std::string::npos) {
    auto ready = platform::wait_fd_ready(out.get(), platform::deadline_after(std::chrono::seconds(20)), nullptr);
    ASSERT_TRUE(ready.fd) << "the holder printed no pid";
    const ssize_t got = ::read(out.get(), buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    text.append(buffer, static_cast<std::size_t>(got));
  }
  const int runtime_pid = std::stoi(text);
  ASSERT_TRUE(platform::testing::process_running(runtime_pid));
  // SIGKILL to the holder alone, not its group: nothing of the holder's
  // own runs to clean up.
  ASSERT_EQ(::kill(holder->pid(), SIGKILL), 0);
  EXPECT_TRUE(platform::testing::wait_until_gone({runtime_pid}, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace orvex::client::runtime_link::testing
