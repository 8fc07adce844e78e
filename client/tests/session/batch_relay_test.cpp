/*
 * Tests StateBatchPrompter. ask publishes the whole batch approval frame to the page as an event,
 * then waits for a decision, its deadline or a stop request. The waiting answer is a sender kept
 * in AppState's pending_batch_decision. decide takes it out under the state lock and fulfils it
 * the way respond_batch does.
 */
#include "session/batch_relay.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "recording_events.hpp"

namespace orvex::client::session {
namespace {

using namespace std::chrono_literals;
using protocol::Json;

class BatchRelay : public ::testing::Test {
 protected:
  // Answers the pending decision as respond_batch does.
  void decide(const std::string& decision) {
    // exchange empties the slot, so a decide with no pending request fails the ASSERT rather than
    // answering twice.
    auto sender = std::exchange(state.lock()->pending_batch_decision, std::nullopt);
    ASSERT_TRUE(sender);
    sender->set_value(decision);
  }

  AppState state;
  testing::RecordingEvents events;
  StateBatchPrompter prompter{state, events};
  Json frame = Json{{"type", "batch_approval_request"}, {"batch_id", "b"}, {"members", Json::array()}};
};

TEST_F(BatchRelay, TheWholeFrameGoesToThePageAndTheDecisionComesBack) {
  auto asked = std::async(std::launch::async, [&] { return prompter.ask(frame, 5s, {}); });
  EXPECT_EQ(events.await("batch_approval_request"), frame);
  decide("reject");
  EXPECT_EQ(asked.get(), "reject");
}

TEST_F(BatchRelay, ANewerRequestReplacesTheWaitingOne) {
  auto first = std::async(std::launch::async, [&] { return prompter.ask(frame, 5s, {}); });
  events.await("batch_approval_request");
  auto second = std::async(std::launch::async, [&] { return prompter.ask(frame, 5s, {}); });
  events.await("batch_approval_request");
  // The second ask replaced the first's sender, so the first returns nullopt without any decision.
  EXPECT_EQ(first.get(), std::nullopt);
  decide("approve");
  EXPECT_EQ(second.get(), "approve");
}

TEST_F(BatchRelay, TheWaitEndsAtItsDeadlineOrWhenTheSessionStops) {
  // No one decides within 30 ms, so ask returns nullopt at its deadline.
  EXPECT_EQ(prompter.ask(frame, 30ms, {}), std::nullopt);
  std::stop_source stop;
  auto asked = std::async(std::launch::async, [&] { return prompter.ask(frame, 60s, stop.get_token()); });
  events.await("batch_approval_request");
  auto started = std::chrono::steady_clock::now();
  stop.request_stop();
  EXPECT_EQ(asked.get(), std::nullopt);
  // Stopping must end the 60 s wait promptly, here within one second.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  // A decision for a request nobody waits for any more is dropped quietly.
  decide("approve");
}

}  // namespace
}  // namespace orvex::client::session
