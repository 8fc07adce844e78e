/*
 * Checks how judge_first_reply classifies the first message received after auth, using the text
 * connect_error_text gives for each failure. One table pairs a message of each kind (text, binary,
 * close, end, error, timeout) with its expected outcome. A second test covers text that is not
 * JSON, where only the prefix of the outcome is fixed.
 */
#include "session/first_reply.hpp"

#include <gtest/gtest.h>

namespace orvex::client::session {
namespace {

using Kind = IncomingMessage::Kind;

IncomingMessage msg(Kind kind, std::string data, std::optional<std::uint16_t> code = std::nullopt) {
  return IncomingMessage{kind, std::move(data), code};
}

// Reduces the judgement to "ok" or the error's text, so each table row compares a single string.
std::string outcome(const IncomingMessage& message) {
  auto judged = judge_first_reply(message);
  return judged ? "ok" : connect_error_text(judged.error());
}

TEST(FirstReply, EveryRowOfTheJudgement) {
  struct Case {
    IncomingMessage message;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {msg(Kind::Text, R"({"type":"auth_ok","v":2})"), "ok"},
      {msg(Kind::Text, R"({"type":"auth_error","reason":"x"})"), "auth_error"},
      {msg(Kind::Text, R"({"type":"bye","reason":"already_connected"})"), "already_connected"},
      {msg(Kind::Text, R"({"type":"bye"})"), "protocol: bye:closed"},
      {msg(Kind::Text, R"({"type":"bye","reason":7})"), "protocol: bye:closed"},
      {msg(Kind::Text, R"({"type":"bye","reason":"maintenance"})"), "protocol: bye:maintenance"},
      {msg(Kind::Text, R"({"type":"hello"})"), R"(protocol: unexpected type Some("hello"))"},
      {msg(Kind::Text, R"({"type":"a\"b\\c\nd\u0001"})"), R"(protocol: unexpected type Some("a\"b\\c\nd\u{1}"))"},
      {msg(Kind::Text, R"({"v":1})"), "protocol: unexpected type None"},
      {msg(Kind::Text, R"([{"type":"auth_ok"}])"), "protocol: unexpected type None"},
      {msg(Kind::Text, R"({"type":1})"), "protocol: unexpected type None"},
      {msg(Kind::Binary, "\x01"), "protocol: binary"},
      {msg(Kind::Close, "", 4009), "already_connected"},
      {msg(Kind::Close, "", 1000), "protocol: closed"},
      {msg(Kind::Close, "", std::nullopt), "protocol: closed"},
      {msg(Kind::End, ""), "protocol: closed before auth reply"},
      {msg(Kind::Error, "end of stream"), "protocol: end of stream"},
      {msg(Kind::Timeout, ""), "connect: no reply to auth within the time limit"},
  };
  // The streamed data names the row that failed.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.message), c.expected) << c.message.data;
}

TEST(FirstReply, TextThatIsNotJsonCarriesTheReadersMessage) {
  auto text = outcome(msg(Kind::Text, "hello there"));
  // The reader's own wording is not fixed, so only the prefix is checked, plus that some text
  // follows it.
  EXPECT_EQ(text.rfind("protocol: ", 0), 0u);
  EXPECT_GT(text.size(), std::string("protocol: ").size());
}

}  // namespace
}  // namespace orvex::client::session
