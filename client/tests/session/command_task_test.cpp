/*
 * Tests execute_server_command. It checks a server "command" frame, passes the request and its
 * time limit to the session runtime, and returns a result frame for every outcome. A malformed
 * frame gets a "protocol_error" failure frame and never reaches the runtime. A runtime failure
 * gets a "runtime_error" frame carrying the error's text.
 */
#include "session/command_task.hpp"

#include <gtest/gtest.h>

#include "fake_session_runtime.hpp"
#include "session/frames.hpp"

namespace orvex::client::session {
namespace {

using protocol::Json;

// The checks run in order. First, run_id and command_id must be present and non-empty; a missing
// or empty one is answered with both ids as "unknown". Next, request must be an object. Last,
// request.kind must equal "request" exactly, so "Request" fails.
TEST(CommandTask, MalformedFramesAreAnsweredInTheOrderOfTheChecks) {
  struct Case {
    std::string frame;
    std::string run_id, command_id, message;
  };
  const std::vector<Case> cases = {
      {R"({"type":"command","command_id":"c","request":{"kind":"request"}})", "unknown", "unknown",
       "command requires run_id and command_id"},
      {R"({"type":"command","run_id":"r","command_id":"","request":{}})", "unknown", "unknown",
       "command requires run_id and command_id"},
      {R"({"type":"command","run_id":"r","command_id":"c","request":[1]})", "r", "c",
       "command.request missing or not an object"},
      {R"({"type":"command","run_id":"r","command_id":"c"})", "r", "c", "command.request missing or not an object"},
      {R"({"type":"command","run_id":"r","command_id":"c","request":{"type":"file.read"}})", "r", "c",
       "request.kind must be request"},
      {R"({"type":"command","run_id":"r","command_id":"c","request":{"kind":"Request"}})", "r", "c",
       "request.kind must be request"},
  };
  testing::FakeSessionRuntime runtime;
  for (const auto& c : cases) {
    auto result = execute_server_command(kCommandLimit, runtime, Json::parse(c.frame));
    EXPECT_EQ(result, command_failure_frame(c.run_id, c.command_id, "protocol_error", c.message)) << c.frame;
  }
  // None of the malformed frames reached the fake runtime.
  EXPECT_TRUE(runtime.executed.empty());
}

TEST(CommandTask, TheRequestReachesTheRuntimeWithTheLimitAndRuntimeFailuresAreRuntimeErrors) {
  testing::FakeSessionRuntime runtime;
  auto frame = Json::parse(R"({"type":"command","run_id":"r","command_id":"c","request":{"kind":"request","type":"x"}})");
  // A 1234 ms limit reaches the runtime as limit_ms 1234, alongside the request as sent.
  auto ok = execute_server_command(std::chrono::milliseconds(1234), runtime, frame);
  EXPECT_EQ(ok["success"], true);
  ASSERT_EQ(runtime.executed.size(), 1u);
  EXPECT_EQ(runtime.executed[0]["limit_ms"], 1234);
  EXPECT_EQ(runtime.executed[0]["request"]["type"], "x");
  // From here on, the fake runtime reports Busy, which becomes the text "busy: another command is
  // active".
  runtime.on_execute = [](const Json&) -> std::expected<Json, RuntimeChildError> {
    return std::unexpected(RuntimeChildError{runtime_error::Busy{}});
  };
  auto failed = execute_server_command(kCommandLimit, runtime, frame);
  EXPECT_EQ(failed, command_failure_frame("r", "c", "runtime_error", "busy: another command is active"));
}

}  // namespace
}  // namespace orvex::client::session
