// The WebSocket endpoint through a real socket: the auth frame's exact form,
// the credential check, 4009 for a second connection, scripted first
// replies, frames both ways and the agent's inbox.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "service_fixture.hpp"
#include "tls/test_ca.hpp"

namespace orvex::service::testing {
namespace {

using Kind = WsMessage::Kind;

// Every test starts with the ada account; `ada_` supplies the client id and credential that go
// into auth frames.
class WebSocketTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ada_ = account();
  }
  std::optional<RawWebSocket> open() { return RawWebSocket::open(service_->port()); }
  // A connection admitted as ada's client.
  std::optional<RawWebSocket> connect_ada() {
    // Returns `nullopt` when the reply is not byte for byte the `auth_ok` text, so callers can
    // simply assert on the optional.
    auto socket = open();
    if (!socket) return socket;
    socket->send_text(auth_frame(ada_.client_id, ada_.client_credential));
    auto reply = socket->read_text();
    if (reply != R"({"type":"auth_ok","v":1})") return std::nullopt;
    return socket;
  }
  void await_disconnected() {
    // Polls at most 200 times at 10ms, about 2s. It stops as soon as the service no longer lists
    // the client and does not fail on timeout; a later connect would then see 4009.
    for (int i = 0; i < 200 && service_->service().clients().is_connected(ada_.client_id); ++i) {
      std::this_thread::sleep_for(10ms);
    }
  }
  TestService::Account ada_;
};

TEST_F(WebSocketTest, ValidAuthIsAdmitted) {
  auto socket = connect_ada();
  ASSERT_TRUE(socket);
  EXPECT_TRUE(service_->await_client(ada_.client_id, 1s));
}

TEST_F(WebSocketTest, AuthFrameMustBeExactlyTheClientsForm) {
  const std::string id = ada_.client_id;
  const std::string secret = ada_.client_credential;
  // The first variant differs from `auth_frame` only in key order. The others in turn add
  // whitespace, change or drop `v`, write it as 1.0, change the case of `type`, add a key, repeat
  // `v`, or add a trailing newline, then come a JSON array and non-JSON. Only the exact compact,
  // sorted form is accepted.
  const std::vector<std::string> variants{
      R"({"client_id":")" + id + R"(","client_credential":")" + secret + R"(","type":"auth","v":1})",
      R"({"client_credential":")" + secret + R"(", "client_id":")" + id + R"(","type":"auth","v":1})",
      R"({"client_credential":")" + secret + R"(","client_id":")" + id + R"(","type":"auth","v":2})",
      R"({"client_credential":")" + secret + R"(","client_id":")" + id + R"(","type":"auth","v":1.0})",
      R"({"client_credential":")" + secret + R"(","client_id":")" + id + R"(","type":"Auth","v":1})",
      R"({"client_credential":")" + secret + R"(","client_id":")" + id + R"(","extra":0,"type":"auth","v":1})",
      R"({"client_credential":")" + secret + R"(","client_id":")" + id + R"(","type":"auth"})",
      R"({"client_credential":")" + secret + R"(","client_id":")" + id + R"(","type":"auth","v":1,"v":1})",
      auth_frame(id, secret) + "\n",
      "[]",
      "not json"};
  for (const std::string& variant : variants) {
    auto socket = open();
    ASSERT_TRUE(socket);
    socket->send_text(variant);
    auto reply = socket->read_text();
    ASSERT_TRUE(reply) << variant;
    EXPECT_EQ(Json::parse(*reply)["type"], "bye") << variant;
    // After the `bye` text the server closes the socket rather than waiting for another frame.
    EXPECT_EQ(socket->read().kind, Kind::kClose) << variant;
  }
  EXPECT_FALSE(service_->service().clients().is_connected(id));
}

TEST_F(WebSocketTest, WrongCredentialOrUnknownClientGetsAuthError) {
  // A 64-character wrong credential for a known id, and a real credential under an unknown id, get
  // the same `auth_error` reply.
  for (const auto& [id, secret] : {std::pair{ada_.client_id, std::string(64, 'a')},
                                   std::pair{std::string("cli_unknown"), ada_.client_credential}}) {
    auto socket = open();
    ASSERT_TRUE(socket);
    socket->send_text(auth_frame(id, secret));
    EXPECT_EQ(socket->read_text(), R"({"type":"auth_error","v":1})");
  }
}

TEST_F(WebSocketTest, SecondConnectionOfOneClientIsClosedWith4009) {
  auto first = connect_ada();
  ASSERT_TRUE(first);
  auto second = open();
  ASSERT_TRUE(second);
  second->send_text(auth_frame(ada_.client_id, ada_.client_credential));
  // The refused connection gets a close frame straight away instead of a text reply.
  WsMessage refusal = second->read();
  EXPECT_EQ(refusal.kind, Kind::kClose);
  EXPECT_EQ(refusal.close_code, 4009);
  // Once the first is gone, the client may connect again.
  first.reset();
  await_disconnected();
  EXPECT_TRUE(connect_ada());
}

TEST_F(WebSocketTest, OtherPathsAreNotUpgraded) {
  // Only `/v1/clients/ws` upgrades; a plain GET to it is answered 426.
  EXPECT_FALSE(RawWebSocket::open(service_->port(), "/v1/clients/wss"));
  EXPECT_FALSE(RawWebSocket::open(service_->port(), "/health/ws"));
  EXPECT_EQ(call("GET", "/v1/clients/ws").status, 426);
}

// `code` stays 0 for every expected kind other than a close frame, matching the `close_code` a
// read reports then.
struct ScriptCase {
  const char* name;
  FirstReply reply;
  Kind kind;
  std::string text;
  std::uint16_t code = 0;
};

TEST_F(WebSocketTest, ScriptedFirstReplies) {
  const std::vector<ScriptCase> cases{
      {"auth_ok", FirstReply::auth_ok(), Kind::kText, R"({"type":"auth_ok","v":1})"},
      {"auth_error", FirstReply::auth_error(), Kind::kText, R"({"type":"auth_error","v":1})"},
      {"bye", FirstReply::bye("already_connected"), Kind::kText, R"({"reason":"already_connected","type":"bye","v":1})"},
      {"bye number", FirstReply::bye(7), Kind::kText, R"({"reason":7,"type":"bye","v":1})"},
      {"bye bare", FirstReply::bye(Json(Json::value_t::discarded)), Kind::kText, R"({"type":"bye","v":1})"},
      {"hello", FirstReply::json({{"type", "hello"}, {"v", 1}}), Kind::kText, R"({"type":"hello","v":1})"},
      {"array", FirstReply::json(Json::array({1, 2})), Kind::kText, "[1,2]"},
      {"non-JSON", FirstReply::text("oops{"), Kind::kText, "oops{"},
      {"binary", FirstReply::binary(std::string("\x00\x01", 2)), Kind::kBinary, std::string("\x00\x01", 2)},
      {"close 4009", FirstReply::close(4009), Kind::kClose, "", 4009},
      {"close 1000", FirstReply::close(1000), Kind::kClose, "", 1000},
      {"drop", FirstReply::drop(), Kind::kEnd, ""},
      {"never", FirstReply::never_answer(), Kind::kTimeout, ""},
  };
  for (const ScriptCase& scripted : cases) {
    // Each scripted reply is used up by the next connection, so the id and credential sent below
    // play no part.
    service_->script_first_reply(scripted.reply);
    auto socket = open();
    ASSERT_TRUE(socket) << scripted.name;
    socket->send_text(auth_frame("cli_any", "whatever"));
    // The `never` case reads for only 300ms so that its expected timeout does not slow the loop;
    // every other case allows 5s.
    WsMessage got = socket->read(scripted.kind == Kind::kTimeout ? 300ms : 5s);
    EXPECT_EQ(got.kind, scripted.kind) << scripted.name;
    EXPECT_EQ(got.data, scripted.text) << scripted.name;
    EXPECT_EQ(got.close_code, scripted.code) << scripted.name;
  }
  // The script is used up: the next connection is checked for real.
  auto socket = open();
  socket->send_text(auth_frame("cli_any", "whatever"));
  EXPECT_EQ(socket->read_text(), R"({"type":"auth_error","v":1})");
}

TEST_F(WebSocketTest, ScriptedAuthOkAdmitsTheNamedClient) {
  service_->script_first_reply(FirstReply::auth_ok());
  auto socket = open();
  // A scripted `auth_ok` admits whatever id the frame names, so `send` can reach a client that has
  // no real credential.
  socket->send_text(auth_frame("cli_scripted", "x"));
  ASSERT_EQ(socket->read_text(), R"({"type":"auth_ok","v":1})");
  ASSERT_TRUE(service_->await_client("cli_scripted", 1s));
  EXPECT_TRUE(service_->send("cli_scripted", OutgoingFrame::json({{"type", "delivered"}, {"v", 1}})));
  EXPECT_EQ(socket->read_text(), R"({"type":"delivered","v":1})");
}

TEST_F(WebSocketTest, TestApiSendsEveryKindOfFrame) {
  auto socket = connect_ada();
  ASSERT_TRUE(socket);
  const std::string& id = ada_.client_id;
  // The frames arrive in the order they were sent, and the close with 4000 comes last.
  ASSERT_TRUE(service_->send(id, OutgoingFrame::text("raw text")));
  ASSERT_TRUE(service_->send(id, OutgoingFrame::binary("bin")));
  ASSERT_TRUE(service_->send(id, OutgoingFrame::ping("p")));
  ASSERT_TRUE(service_->send(id, OutgoingFrame::close(4000)));
  WsMessage text = socket->read();
  EXPECT_EQ(text.kind, Kind::kText);
  EXPECT_EQ(text.data, "raw text");
  EXPECT_EQ(socket->read().kind, Kind::kBinary);
  WsMessage ping = socket->read();
  EXPECT_EQ(ping.kind, Kind::kPing);
  EXPECT_EQ(ping.data, "p");
  WsMessage close = socket->read();
  EXPECT_EQ(close.kind, Kind::kClose);
  EXPECT_EQ(close.close_code, 4000);
  socket.reset();
  await_disconnected();

  auto again = connect_ada();
  ASSERT_TRUE(again);
  // `drop` ends the connection without a close frame, which the reader reports as `kEnd`. `send`
  // returns false for an id that has no open connection.
  ASSERT_TRUE(service_->send(id, OutgoingFrame::drop()));
  EXPECT_EQ(again->read().kind, Kind::kEnd);
  EXPECT_FALSE(service_->send("cli_not_connected", OutgoingFrame::text("x")));
}

TEST_F(WebSocketTest, ReceivedFramesAreAwaitedWithRawTextAndTime) {
  auto socket = connect_ada();
  ASSERT_TRUE(socket);
  // The time is taken before sending, so the recorded receive time must not be earlier.
  auto before = std::chrono::steady_clock::now();
  socket->send_text(R"({"type":"command_progress", "v":1})");
  socket->send_binary("raw");
  auto progress = service_->await_frame([](const ReceivedFrame& frame) { return frame.text.find("progress") != std::string::npos; }, 2s);
  ASSERT_TRUE(progress);
  // The text is kept as received, including the space after the comma, not re-serialized.
  EXPECT_EQ(progress->text, R"({"type":"command_progress", "v":1})");
  EXPECT_EQ(progress->client_id, ada_.client_id);
  EXPECT_GE(progress->received, before);
  auto binary = service_->await_frame([](const ReceivedFrame& frame) { return frame.binary; }, 2s);
  ASSERT_TRUE(binary);
  // A binary frame's payload is also reported in `text`, with the `binary` flag set.
  EXPECT_EQ(binary->text, "raw");
  // Taken frames are not handed out twice.
  EXPECT_FALSE(service_->await_frame([](const ReceivedFrame& frame) { return frame.binary; }, 50ms));
}

TEST_F(WebSocketTest, ClientLinkSendsAndInboxBuffersAcrossReconnects) {
  ClientLink& link = service_->service().clients();
  // The inbox is opened before any connection. Frames received while the client is connected are
  // buffered in it and stay there across a reconnect.
  auto inbox = link.open_inbox(ada_.client_id);
  // `send_frame` returns false while the client has no open connection.
  EXPECT_FALSE(link.send_frame(ada_.client_id, Json{{"type", "cancel"}}));
  {
    auto socket = connect_ada();
    ASSERT_TRUE(socket);
    EXPECT_TRUE(link.send_frame(ada_.client_id, Json{{"command_id", "c1"}, {"type", "cancel"}, {"v", 1}}));
    EXPECT_EQ(socket->read_text(), R"({"command_id":"c1","type":"cancel","v":1})");
    socket->send_text(R"({"type":"command_result","command_id":"c1","v":1})");
    socket->send_text("not json");
  }
  await_disconnected();
  auto socket = connect_ada();
  ASSERT_TRUE(socket);
  socket->send_text(R"({"type":"risk_result","risk_id":"r1","v":1})");

  std::atomic<bool> stop{false};
  auto deadline = Clock::now() + 2s;
  // `risk_result` is taken first although `command_result` arrived earlier, so `await` picks the
  // matching frame out of the buffer. Both awaits share one 2s deadline.
  auto risk = inbox->await([](const Json& frame) { return frame["type"] == "risk_result"; }, deadline, stop);
  ASSERT_TRUE(risk);
  EXPECT_EQ((*risk)["risk_id"], "r1");
  auto result = inbox->await([](const Json& frame) { return frame["type"] == "command_result"; }, deadline, stop);
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["command_id"], "c1");

  // Nothing more: the stop flag ends the wait well before the deadline.
  stop = true;
  auto started = Clock::now();
  // With `stop` already set, the wait returns empty well before its 10s deadline.
  EXPECT_FALSE(inbox->await([](const Json&) { return true; }, Clock::now() + 10s, stop));
  EXPECT_LT(Clock::now() - started, 500ms);
}

TEST_F(WebSocketTest, LargeMessagesAboveBeastsDefaultLimitArrive) {
  auto socket = connect_ada();
  ASSERT_TRUE(socket);
  // `17u << 20` is 17,825,792 padding characters, more than Beast's default 16 MiB limit for a
  // read message.
  std::string big = R"({"type":"command_result","blob":")" + std::string(17u << 20, 'x') + R"(","v":1})";
  ASSERT_TRUE(socket->send_text(big));
  // Only the large frame is longer than the padding alone, so the predicate cannot match the
  // earlier frames.
  auto got = service_->await_frame([](const ReceivedFrame& frame) { return frame.text.size() > (17u << 20); }, 10s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text.size(), big.size());
}

TEST_F(WebSocketTest, PingsAreAnswered) {
  auto socket = connect_ada();
  ASSERT_TRUE(socket);
  // The pong must echo the ping payload exactly.
  socket->send_ping("hb");
  WsMessage pong = socket->read();
  EXPECT_EQ(pong.kind, Kind::kPong);
  EXPECT_EQ(pong.data, "hb");
}

class SecureWebSocketTest : public WebSocketTest {
 protected:
  // TLS is set in the constructor so that it is already in place when `SetUp` runs.
  SecureWebSocketTest() { options_.tls = true; }
};

TEST_F(SecureWebSocketTest, WssAndHttpsWithTheTestCa) {
  // `rfind` at position 0 returning 0 checks that the base URL starts with the HTTPS prefix.
  EXPECT_EQ(service_->base_url().rfind("https://127.0.0.1:", 0), 0u);
  RawConnection https(service_->port(), service_->ca_certificate_pem());
  ASSERT_TRUE(https.connected());
  https.send(request_text("GET", "/health", {}));
  EXPECT_EQ(https.read_reply().status, 200);

  // The WebSocket runs over a TLS connection that trusts the test CA the service reports.
  auto socket = RawWebSocket::open(RawConnection(service_->port(), service_->ca_certificate_pem()));
  ASSERT_TRUE(socket);
  socket->send_text(auth_frame(ada_.client_id, ada_.client_credential));
  EXPECT_EQ(socket->read_text(), R"({"type":"auth_ok","v":1})");
  // A CA the client does not trust fails the handshake.
  auto other = make_test_tls_material();
  ASSERT_TRUE(other);
  EXPECT_FALSE(RawConnection(service_->port(), other->ca_certificate_pem).connected());
}

}  // namespace
}  // namespace orvex::service::testing
