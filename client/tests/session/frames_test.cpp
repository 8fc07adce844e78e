/*
 * Pins the exact wire text the frame builders produce through serialize_frame. It also pins what
 * parse_frame refuses: nesting past kMaxFrameDepth, a leading BOM, invalid UTF-8 and text that is
 * not JSON. The member readers frame_type, id_or_unknown and text_or_empty are checked on members
 * that are missing, empty or of the wrong type.
 */
#include "session/frames.hpp"

#include <gtest/gtest.h>

namespace orvex::client::session {
namespace {

using protocol::Json;

TEST(Frames, WrittenFramesAreCompactWithKeysInBytewiseOrder) {
  struct Case {
    Json frame;
    std::string wire;
  };
  // The cases show keys sorted bytewise at every level, so nested {"z","a"} is written a then z.
  // They also show no whitespace, an escaped quote inside a value, and v set to 1 in each frame.
  const std::vector<Case> cases = {
      {auth_frame("c1", "s3cr\"t"), R"({"client_credential":"s3cr\"t","client_id":"c1","type":"auth","v":1})"},
      {command_failure_frame("r", "c", "protocol_error", "m"),
       R"({"command_id":"c","error":{"code":"protocol_error","message":"m"},"run_id":"r","success":false,"type":"command_result","v":1})"},
      {command_progress_frame("r", "c"), R"({"command_id":"c","run_id":"r","type":"command_progress","v":1})"},
      {risk_result_frame("r", "k", "ask"), R"({"risk_class":"ask","risk_id":"k","run_id":"r","type":"risk_result","v":1})"},
      {risk_query_failed_frame("", ""), R"({"risk_id":"","run_id":"","type":"risk_query_failed","v":1})"},
      {batch_approval_response_frame("r", "b", "approve", Json::array({Json{{"z", 1}, {"a", 2}}})),
       R"({"batch_id":"b","decision":"approve","members":[{"a":2,"z":1}],"run_id":"r","type":"batch_approval_response","v":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_frame(c.frame), c.wire);
}

TEST(Frames, InvalidUtf8InAWrittenTextIsReplacedNotThrown) {
  // 0xFF cannot occur in UTF-8. serialize_frame writes U+FFFD (bytes EF BF BD) in its place
  // instead of throwing.
  auto wire = serialize_frame(command_failure_frame("r", "c", "runtime_error", std::string("bad \xff byte")));
  EXPECT_NE(wire.find("bad \xEF\xBF\xBD byte"), std::string::npos);
}

TEST(Frames, NestingBeyondTheLimitIsRefusedAndTheLimitItselfAccepted) {
  // A depth of n gives n opening brackets followed by n closing ones, so the nesting is exactly n.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_frame(nested(kMaxFrameDepth)).has_value());
  auto deep = parse_frame(nested(kMaxFrameDepth + 1));
  ASSERT_FALSE(deep.has_value());
  // A hostile frame a megabyte deep is refused without recursing through it.
  EXPECT_FALSE(parse_frame(std::string(1 << 20, '[')).has_value());
  // An unterminated chain of 100000 braces after a valid prefix is refused too.
  EXPECT_FALSE(parse_frame(R"({"type":"command","x":)" + std::string(100000, '{')).has_value());
}

// id_or_unknown keeps an empty string as it is but gives "unknown" for a missing or non-string
// member. text_or_empty gives "" for a non-string. frame_type gives "" when the frame is not an
// object or its type is not a string.
TEST(Frames, MemberReadersFollowTheirOwnRules) {
  auto frame = Json::parse(R"({"type":"cancel","run_id":"","command_id":7,"x":"y"})");
  EXPECT_EQ(frame_type(frame), "cancel");
  EXPECT_EQ(id_or_unknown(frame, "run_id"), "");
  EXPECT_EQ(id_or_unknown(frame, "command_id"), "unknown");
  EXPECT_EQ(id_or_unknown(frame, "missing"), "unknown");
  EXPECT_EQ(text_or_empty(frame, "command_id"), "");
  EXPECT_EQ(frame_type(Json(5)), "");
  EXPECT_EQ(frame_type(Json::parse(R"({"type":["command"]})")), "");
  EXPECT_EQ(id_or_unknown(Json::array(), "run_id"), "unknown");
}

TEST(Frames, ReadingRefusesABomAndInvalidUtf8) {
  // The BOM alone causes the refusal, since "{}" after it is valid JSON.
  EXPECT_FALSE(parse_frame("\xEF\xBB\xBF{}").has_value());
  EXPECT_FALSE(parse_frame("{\"type\":\"\xff\"}").has_value());
  EXPECT_FALSE(parse_frame("not json").has_value());
}

}  // namespace
}  // namespace orvex::client::session
