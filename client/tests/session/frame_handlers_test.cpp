/*
 * Drives handle_server_frame, which takes one parsed server frame and returns the reply to send,
 * or nothing, against the scripted runtime and prompter. It covers result_query answered from the
 * runtime's cache and cancel forwarded with no reply. It also covers risk_query checked and
 * trimmed before reaching the runtime and checked again after, batch approval decided by the
 * prompter, and frames that get no reply or a protocol_error result. Many checks compare
 * serialize_frame output, so they also pin key order and the exact error wording.
 */
#include "session/frame_handlers.hpp"

#include <gtest/gtest.h>

#include "fake_session_runtime.hpp"
#include "session/frames.hpp"

namespace orvex::client::session {
namespace {

using protocol::Json;
using testing::FakeSessionRuntime;
using testing::FixedPrompter;

constexpr std::chrono::milliseconds kDeadline{50};

class FrameHandlers : public ::testing::Test {
 protected:
  // Json::parse throws on text that is not JSON, so every input passed here must be valid JSON.
  std::optional<Json> handle(const std::string& text) {
    return handle_server_frame(Json::parse(text), kDeadline, runtime, prompter);
  }
  FakeSessionRuntime runtime;
  // This prompter never decides, so any batch request sent through handle() must get no reply.
  FixedPrompter prompter{std::nullopt};
};

// The cached frame holds run_id "first". The reply takes "second" from the query instead, and a
// query with no run_id gets "unknown".
TEST_F(FrameHandlers, ResultQueryAnswersTheCachedFrameWithTheQuerysRunId) {
  runtime.cache["c1"] = Json{{"command_id", "c1"}, {"run_id", "first"}, {"success", true}, {"result", {{"n", 1}}},
                             {"type", "command_result"}, {"v", 1}};
  auto reply = handle(R"({"type":"result_query","run_id":"second","command_id":"c1"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["run_id"], "second");
  EXPECT_EQ((*reply)["result"]["n"], 1);
  auto without_run = handle(R"({"type":"result_query","command_id":"c1"})");
  EXPECT_EQ((*without_run)["run_id"], "unknown");
  // An empty executed list shows both replies came from lookup_result and the command was never
  // run again.
  EXPECT_TRUE(runtime.executed.empty());
}

// The frame has no command_id, so the reply says "unknown" for it while keeping run_id "r".
TEST_F(FrameHandlers, ResultQueryForAnUnknownCommandIsResultUnknown) {
  auto reply = handle(R"({"type":"result_query","run_id":"r"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(serialize_frame(*reply),
            R"({"command_id":"unknown","error":{"code":"result_unknown","message":"result not known in this session; not re-executed"},"run_id":"r","success":false,"type":"command_result","v":1})");
}

// An empty string and a number both count as a missing command id and never reach cancel. Only
// "c9" is forwarded, and none of the three calls returns a reply.
TEST_F(FrameHandlers, CancelNeedsACommandIdAndNeverReplies) {
  EXPECT_FALSE(handle(R"({"type":"cancel","command_id":""})"));
  EXPECT_FALSE(handle(R"({"type":"cancel","command_id":3})"));
  EXPECT_TRUE(runtime.cancels.empty());
  EXPECT_FALSE(handle(R"({"type":"cancel","command_id":"c9"})"));
  EXPECT_EQ(runtime.cancels, std::vector<std::string>{"c9"});
}

TEST_F(FrameHandlers, RiskQueriesThatCannotBeAskedFailWithoutReachingTheRuntime) {
  // Each frame breaks one rule. The first has a trailing space in command_type, which is not
  // trimmed. The next have empty text, and text of whitespace only, including U+3000. Then come a
  // risk_id of spaces only and a command_type that is not accepted. The last has the fields nested
  // under "q" instead of at the top level.
  const std::vector<std::string> frames = {
      R"({"type":"risk_query","run_id":"r","risk_id":"k","command_type":"terminal.run ","command_text":"ls"})",
      R"({"type":"risk_query","run_id":"r","risk_id":"k","command_type":"terminal.run","command_text":""})",
      R"({"type":"risk_query","run_id":"r","risk_id":"k","command_type":"terminal.run","command_text":" \t\u3000 "})",
      R"({"type":"risk_query","run_id":"r","risk_id":"  ","command_type":"terminal.run","command_text":"ls"})",
      R"({"type":"risk_query","run_id":"r","risk_id":"k","command_type":"file.read","command_text":"ls"})",
      R"({"type":"risk_query","run_id":"r","risk_id":"k","q":{"command_type":"terminal.run","command_text":"ls"}})",
  };
  for (const auto& frame : frames) {
    auto reply = handle(frame);
    ASSERT_TRUE(reply) << frame;
    EXPECT_EQ((*reply)["type"], "risk_query_failed") << frame;
  }
  // The runtime was never asked, so every failure came from checks made before the query.
  EXPECT_TRUE(runtime.risk_queries.empty());
}

// The query sent to the runtime carries the trimmed risk_id "k1" and the trimmed text "rm -rf /",
// plus its own kind and version. The reply keeps the frame's untrimmed " k1 " and its run_id, and
// copies risk_class from the answer.
TEST_F(FrameHandlers, RiskQueryIsTrimmedLikeTheRuntimeAndAnsweredWithTheFramesIds) {
  runtime.on_risk = [](const Json& query) -> std::expected<Json, RuntimeChildError> {
    return Json{{"kind", "risk_result"}, {"risk_id", query["risk_id"]}, {"risk_class", "danger"}};
  };
  auto reply = handle(R"({"type":"risk_query","run_id":"r","risk_id":" k1 ","command_type":"process.start","command_text":"  rm -rf / "})");
  ASSERT_EQ(runtime.risk_queries.size(), 1u);
  EXPECT_EQ(serialize_frame(runtime.risk_queries[0]),
            R"({"command_text":"rm -rf /","command_type":"process.start","kind":"risk_query","risk_id":"k1","v":"0.1"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(serialize_frame(*reply), R"({"risk_class":"danger","risk_id":" k1 ","run_id":"r","type":"risk_result","v":1})");
}

TEST_F(FrameHandlers, RiskAnswersThatDoNotFitGiveRiskQueryFailed) {
  // Each answer fails one check. The first has a risk_id that differs from the query's. The next
  // two have a risk_class outside the accepted set; the match is case-sensitive, so "ASK" fails
  // where "ask" passes. Then come a kind other than risk_result and a value that is not an object.
  const std::vector<Json> answers = {
      Json{{"kind", "risk_result"}, {"risk_id", "other"}, {"risk_class", "ask"}},
      Json{{"kind", "risk_result"}, {"risk_id", "k"}, {"risk_class", "maybe"}},
      Json{{"kind", "risk_result"}, {"risk_id", "k"}, {"risk_class", "ASK"}},
      Json{{"kind", "response"}, {"risk_id", "k"}, {"risk_class", "ask"}},
      Json::array(),
  };
  for (const auto& answer : answers) {
    runtime.on_risk = [answer](const Json&) -> std::expected<Json, RuntimeChildError> { return answer; };
    auto reply = handle(R"({"type":"risk_query","run_id":"r","risk_id":"k","command_type":"terminal.run","command_text":"ls"})");
    EXPECT_EQ((*reply)["type"], "risk_query_failed") << answer;
  }
  // A runtime error also yields risk_query_failed. With no run_id in the frame, the reply has an
  // empty run_id, not the "unknown" used in command results.
  runtime.on_risk = [](const Json&) -> std::expected<Json, RuntimeChildError> {
    return std::unexpected(RuntimeChildError{runtime_error::Protocol{"risk_id is pending or retired"}});
  };
  auto reply = handle(R"({"type":"risk_query","risk_id":"k","command_type":"terminal.run","command_text":"ls"})");
  EXPECT_EQ(serialize_frame(*reply), R"({"risk_id":"k","run_id":"","type":"risk_query_failed","v":1})");
}

TEST_F(FrameHandlers, BatchDecisionsAnswerOnlyWithMembersArrayAndApproveOnlyOnApprove) {
  // The "extra" member shows the prompter sees the whole frame, while the reply carries only the
  // listed fields.
  const std::string batch =
      R"({"type":"batch_approval_request","run_id":"r","batch_id":"b","members":[{"command_id":"c1"}],"extra":1})";
  FixedPrompter approve("approve");
  auto reply = handle_server_frame(Json::parse(batch), kDeadline, runtime, approve);
  ASSERT_TRUE(reply);
  EXPECT_EQ(serialize_frame(*reply),
            R"({"batch_id":"b","decision":"approve","members":[{"command_id":"c1"}],"run_id":"r","type":"batch_approval_response","v":1})");
  ASSERT_EQ(approve.asked.size(), 1u);
  EXPECT_EQ(approve.asked[0]["extra"], 1);
  // approve_batch was called once, for the approve decision.
  ASSERT_EQ(runtime.approved.size(), 1u);

  FixedPrompter reject("reject");
  reply = handle_server_frame(Json::parse(batch), kDeadline, runtime, reject);
  EXPECT_EQ((*reply)["decision"], "reject");
  // A reject decision is still answered, but approve_batch is not called, so the count stays at 1.
  EXPECT_EQ(runtime.approved.size(), 1u);

  // Decisions are matched case-sensitively, so "Approve" gives no reply. Members that are not an
  // array give no reply even with an approving prompter.
  FixedPrompter other("Approve");
  EXPECT_FALSE(handle_server_frame(Json::parse(batch), kDeadline, runtime, other));
  EXPECT_FALSE(handle_server_frame(Json::parse(R"({"type":"batch_approval_request","members":{}})"), kDeadline,
                                   runtime, approve));
  EXPECT_FALSE(handle(batch));  // no decision within the deadline
  // No path other than the first approve reached approve_batch.
  EXPECT_EQ(runtime.approved.size(), 1u);
}

// delivered, bye and auth_ok are accepted mid-session with no reply. The type match is
// case-sensitive, so "Command" gets a protocol_error result that echoes its type and ids. A frame
// that is not an object gets an empty type and "unknown" ids.
TEST_F(FrameHandlers, QuietFramesAndUnexpectedTypes) {
  for (auto quiet : {R"({"type":"delivered"})", R"({"type":"bye","reason":"x"})", R"({"type":"auth_ok","v":2})"}) {
    EXPECT_FALSE(handle(quiet)) << quiet;
  }
  auto reply = handle(R"({"type":"Command","run_id":"r","command_id":"c"})");
  EXPECT_EQ(serialize_frame(*reply),
            R"({"command_id":"c","error":{"code":"protocol_error","message":"unexpected frame type: Command"},"run_id":"r","success":false,"type":"command_result","v":1})");
  reply = handle("5");
  EXPECT_EQ(serialize_frame(*reply),
            R"({"command_id":"unknown","error":{"code":"protocol_error","message":"unexpected frame type: "},"run_id":"unknown","success":false,"type":"command_result","v":1})");
  // Not even the mis-cased command was run.
  EXPECT_TRUE(runtime.executed.empty());
}

}  // namespace
}  // namespace orvex::client::session
