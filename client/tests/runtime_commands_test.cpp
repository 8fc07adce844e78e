/*
 * Tests the respond_permission, respond_batch and disconnect_ws commands through CoreFixture,
 * which provides a link holding the child's state and what was written to it, plus the shared
 * state. call gives a successful answer's text, rejection the error text, and call_json the parsed
 * snapshot. Each test starts with a running child and one open prompt, prm_1.
 */
#include "core_fixture.hpp"

namespace orvex::client {
namespace {

using protocol::Json;

class RuntimeCommands : public testing::CoreFixture {
 protected:
  // Every test starts with a running child and open prompt prm_1 for cmd_1 and run_1. answer
  // builds a reply to that prompt with another promptId when needed.
  RuntimeCommands() {
    link->running = true;
    link->open_prompt = PermissionAnswer{"prm_1", "cmd_1", "run_1", ""};
  }
  static Json answer(std::string prompt, std::string decision) {
    return {{"promptId", prompt}, {"commandId", "cmd_1"}, {"runId", "run_1"}, {"decision", decision}};
  }
};

TEST_F(RuntimeCommands, PermissionDecisionOtherThanTheTwoIsAProtocolError) {
  // Only the two exact lowercase words are accepted. Changed case, a trailing space and an empty
  // string are all rejected, and the message echoes the decision.
  for (std::string decision : {"Allow_once", "DENY", "allow", "allow_once ", ""}) {
    EXPECT_EQ(rejection("respond_permission", answer("prm_1", decision)),
              "protocol: invalid permission decision: " + decision);
  }
  EXPECT_TRUE(link->written.empty());
  EXPECT_TRUE(link->open_prompt.has_value());
}

TEST_F(RuntimeCommands, PermissionAnswerIsWrittenOnceForTheOpenPromptOnly) {
  // An answer to another prompt id still answers null but writes nothing and leaves the prompt
  // open.
  EXPECT_EQ(call("respond_permission", answer("prm_2", "allow_once")).value(), "null");
  EXPECT_TRUE(link->written.empty());
  EXPECT_TRUE(link->open_prompt.has_value());
  EXPECT_EQ(call("respond_permission", answer("prm_1", "deny")).value(), "null");
  // The repeated answer also answers null. Only one write shows that the first matching answer
  // closed the prompt.
  EXPECT_EQ(call("respond_permission", answer("prm_1", "deny")).value(), "null");
  ASSERT_EQ(link->written.size(), 1u);
  EXPECT_EQ(link->written[0].decision, "deny");
}

TEST_F(RuntimeCommands, PermissionAnswerToAGoneChildIsClosed) {
  link->running = false;
  EXPECT_EQ(rejection("respond_permission", answer("prm_1", "allow_once")), "closed");
}

TEST_F(RuntimeCommands, BatchDecisionGoesToTheWaiterInstalledLast) {
  // The decision is checked even when no waiter is installed. A valid decision with no waiter
  // answers null.
  EXPECT_EQ(rejection("respond_batch", {{"decision", "APPROVE"}}), "decision must be approve or reject");
  EXPECT_EQ(call("respond_batch", {{"decision", "approve"}}).value(), "null");

  BatchDecisionSender first;
  auto first_waiter = first.get_future();
  BatchDecisionSender second;
  auto second_waiter = second.get_future();
  state->lock()->pending_batch_decision = std::move(first);
  // The second sender replaces the first, so only second_waiter receives the decision.
  state->lock()->pending_batch_decision = std::move(second);
  EXPECT_EQ(rejection("respond_batch", {{"decision", "Reject"}}), "decision must be approve or reject");
  // A rejected decision leaves the waiter in place, while the accepted one consumes it.
  EXPECT_TRUE(state->lock()->pending_batch_decision.has_value());
  EXPECT_EQ(call("respond_batch", {{"decision", "reject"}}).value(), "null");
  EXPECT_EQ(second_waiter.get(), "reject");
  EXPECT_FALSE(state->lock()->pending_batch_decision.has_value());
}

TEST_F(RuntimeCommands, BatchDecisionAfterTheWaiterGaveUpIsDropped) {
  {
    BatchDecisionSender sender;
    { auto gone = sender.get_future(); }
    state->lock()->pending_batch_decision = std::move(sender);
  }
  EXPECT_EQ(call("respond_batch", {{"decision", "approve"}}).value(), "null");
}

TEST_F(RuntimeCommands, DisconnectEndsSessionAndStopsTheChild) {
  // Connected to session "prod" with a running child. Disconnecting goes to idle, marks the run
  // outcome uncertain, clears the prompt once and stops the child once.
  set_status(*state->lock(), Phase::Connected, true, "prod", "connected");
  auto snapshot = call_json("disconnect_ws");
  EXPECT_EQ(snapshot["phase"], "idle");
  EXPECT_EQ(snapshot["connected"], false);
  EXPECT_EQ(snapshot["run"]["uncertain"], true);
  EXPECT_EQ(snapshot["message"], "disconnected — run outcome uncertain until reconcile");
  EXPECT_EQ(link->prompt_clears, 1);
  ASSERT_EQ(link->stops.size(), 1u);
  EXPECT_FALSE(link->running);
}

TEST_F(RuntimeCommands, DisconnectWithoutChildOrSessionStillAnswers) {
  link->running = false;
  // With no child and no session, the phase and message are kept and the run is not marked
  // uncertain.
  set_status(*state->lock(), Phase::HealthFail, false, std::nullopt, "down");
  auto snapshot = call_json("disconnect_ws");
  EXPECT_EQ(snapshot["phase"], "health_fail");
  EXPECT_EQ(snapshot["message"], "down");
  EXPECT_EQ(snapshot["run"]["uncertain"], false);
}

}  // namespace
}  // namespace orvex::client
