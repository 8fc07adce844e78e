// The connection and the live session over a real WebSocket to the stand-in
// service, with a scripted runtime behind them.
#include "session/live_session.hpp"

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "fake_session_runtime.hpp"
#include "service_fixture.hpp"
#include "session/frames.hpp"
#include "temp_folder.hpp"

namespace orvex::client::session {
namespace {

using namespace std::chrono_literals;
using protocol::Json;
using service::FirstReply;
using service::OutgoingFrame;

// The request lists the current directory. The scripted runtime ignores it unless a test's
// on_execute reads it.
Json command(const std::string& run_id, const std::string& command_id) {
  return {{"type", "command"},
          {"run_id", run_id},
          {"command_id", command_id},
          {"request", {{"kind", "request"}, {"type", "directory.list"}, {"params", {{"path", "."}}}}}};
}

class LiveSessionTest : public testing::ServiceFixture {
 protected:
  // The base URL is turned into a target first, so a URL it cannot use returns that error without
  // connecting.
  std::expected<WsConnectionPtr, ConnectError> connect(ConnectLimits limits = {}) {
    auto target = ws_target(service.base_url());
    if (!target) return std::unexpected(target.error());
    return ws_connect_auth(*target, account.client_id, account.client_credential, limits);
  }

  // Collapses the outcome to "connected" or the error text, so tests compare one string.
  std::string connect_failure(ConnectLimits limits = {}) {
    auto connection = connect(limits);
    return connection ? "connected" : connect_error_text(connection.error());
  }

  // Waits until the service lists the client, so frames sent right after open() reach this
  // session.
  void open(SessionTimings timings = {}) {
    auto connection = connect();
    ASSERT_TRUE(connection) << connect_error_text(connection.error());
    session = LiveSession::start(std::move(*connection), runtime, prompter, timings);
    ASSERT_TRUE(service.await_client(account.client_id, 5s));
  }

  std::shared_ptr<testing::FakeSessionRuntime> runtime = std::make_shared<testing::FakeSessionRuntime>();
  // Approves every batch it is asked about.
  std::shared_ptr<testing::FixedPrompter> prompter = std::make_shared<testing::FixedPrompter>("approve");
  std::shared_ptr<LiveSession> session;
};

// Each case scripts the service's first reply, then a fresh connect must fail with the same text
// judge_first_reply gives for that message.
TEST_F(LiveSessionTest, FirstRepliesThatRefuseTheClient) {
  struct Case {
    FirstReply reply;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {FirstReply::auth_error(), "auth_error"},
      {FirstReply::bye("already_connected"), "already_connected"},
      {FirstReply::bye(Json()), "protocol: bye:closed"},
      {FirstReply::close(4009), "already_connected"},
      {FirstReply::close(1000), "protocol: closed"},
      {FirstReply::binary("\x01\x02"), "protocol: binary"},
      {FirstReply::json({{"type", "hello"}}), R"(protocol: unexpected type Some("hello"))"},
      {FirstReply::json(Json::array()), "protocol: unexpected type None"},
  };
  for (const auto& c : cases) {
    service.script_first_reply(c.reply);
    EXPECT_EQ(connect_failure(), c.expected);
  }
  // Text that is not JSON and a dropped connection are worded by the reader, so only the prefix is
  // checked.
  service.script_first_reply(FirstReply::text("not json"));
  EXPECT_EQ(connect_failure().rfind("protocol: ", 0), 0u);
  service.script_first_reply(FirstReply::drop());
  auto dropped = connect_failure();
  EXPECT_EQ(dropped.rfind("protocol: ", 0), 0u) << dropped;
}

TEST_F(LiveSessionTest, ASilentServiceIsAConnectErrorAfterTheFirstReplyLimit) {
  service.script_first_reply(FirstReply::never_answer());
  auto started = std::chrono::steady_clock::now();
  // The 150ms limit must end the wait. The 5s bound shows the client does not wait for the 30s
  // one.
  EXPECT_EQ(connect_failure({30s, 150ms}), "connect: no reply to auth within the time limit");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(LiveSessionTest, NothingListeningIsAConnectError) {
  // The port is read before the service stops, so the target points at a port where nothing
  // listens, and the failure must come from connect.
  auto port = service.port();
  service.stop();
  auto target = ws_target("http://127.0.0.1:" + std::to_string(port));
  auto connection = ws_connect_auth(*target, "c", "s");
  ASSERT_FALSE(connection);
  EXPECT_EQ(connect_error_text(connection.error()).rfind("connect: ", 0), 0u);
}

TEST_F(LiveSessionTest, TheRightCredentialIsAdmittedAndAWrongOneRefused) {
  auto connection = connect();
  ASSERT_TRUE(connection) << connect_error_text(connection.error());
  // The first frame the service received must equal auth_frame's output byte for byte.
  auto auth = service.received_frames().at(0);
  EXPECT_EQ(auth.text, serialize_frame(auth_frame(account.client_id, account.client_credential)));
  // The first connection is released before the second attempt under the same client id, so any
  // refusal can come only from the wrong credential.
  connection->reset();
  auto target = ws_target(service.base_url());
  auto wrong = ws_connect_auth(*target, account.client_id, "wrong");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(connect_error_text(wrong.error()), "auth_error");
}

TEST_F(LiveSessionTest, CommandsAreAnsweredOnceEachWithProgressWhileTheyRun) {
  runtime->on_execute = [](const Json& request) -> std::expected<Json, RuntimeChildError> {
    if (request.value("slow", false)) std::this_thread::sleep_for(250ms);
    return Json{{"command_id", "slow"}, {"run_id", "r1"}, {"success", true}, {"type", "command_result"}, {"v", 1}};
  };
  // With a 40ms beat and a 250ms command, about six progress frames are due. The bounds 3 to 7
  // leave room for scheduling.
  open({900s, 900s, 40ms});
  auto slow = command("r1", "slow");
  slow["request"]["slow"] = true;
  ASSERT_TRUE(send(slow));
  auto result = await_type("command_result");
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result["command_id"], "slow");
  // 150ms is several more beat periods, so any beat still sent after the result would show up
  // here.
  std::this_thread::sleep_for(150ms);
  int progress = 0;
  bool after_result = false;
  bool seen_result = false;
  // Frames are walked in arrival order, so a progress frame seen after the result sets
  // after_result.
  for (const auto& received : service.received_frames()) {
    auto frame = Json::parse(received.text);
    if (frame["type"] == "command_result") seen_result = true;
    if (frame["type"] == "command_progress") {
      ++progress;
      after_result = after_result || seen_result;
      EXPECT_EQ(received.text, R"({"command_id":"slow","run_id":"r1","type":"command_progress","v":1})");
    }
  }
  EXPECT_GE(progress, 3);
  EXPECT_LE(progress, 7);
  EXPECT_FALSE(after_result);
}

// The one test on the real period: a command of 16 seconds gets exactly one
// progress frame, about 15 seconds after its frame arrived.
TEST_F(LiveSessionTest, TheDefaultHeartbeatBeatsEveryFifteenSeconds) {
  runtime->on_execute = [](const Json&) -> std::expected<Json, RuntimeChildError> {
    std::this_thread::sleep_for(16s);
    return Json{{"command_id", "long"}, {"run_id", "r"}, {"success", true}, {"type", "command_result"}, {"v", 1}};
  };
  open();
  auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(send(command("r", "long")));
  // With the default timings the beat period is about 15 seconds. The 14.5s to 15.9s window allows
  // one beat before the 16s command ends.
  auto progress = await_type("command_progress", 17s);
  auto beat_at = std::chrono::steady_clock::now() - sent;
  ASSERT_TRUE(progress.is_object());
  EXPECT_GT(beat_at, 14500ms);
  EXPECT_LT(beat_at, 15900ms);
  ASSERT_TRUE(await_type("command_result", 5s).is_object());
  // No progress frame may follow the result.
  EXPECT_FALSE(await_type("command_progress", 50ms).is_object());
}

TEST_F(LiveSessionTest, AQuickCommandSendsNoProgress) {
  // A 500ms beat is longer than the quick command takes. Waiting 600ms after the result means a
  // beat would have arrived if the timer outlived the command.
  open({900s, 900s, 500ms});
  ASSERT_TRUE(send(command("r", "quick")));
  ASSERT_TRUE(await_type("command_result").is_object());
  std::this_thread::sleep_for(600ms);
  for (const auto& received : service.received_frames()) {
    EXPECT_EQ(received.text.find("command_progress"), std::string::npos);
  }
}

TEST_F(LiveSessionTest, ABurstOfCommandsGetsExactlyOneResultEach) {
  open();
  constexpr int kCommands = 300;
  // All 300 commands are sent before any result is read.
  for (int i = 0; i < kCommands; ++i) ASSERT_TRUE(send(command("r", "c" + std::to_string(i))));
  std::set<std::string> answered;
  for (int i = 0; i < kCommands; ++i) {
    auto result = await_type("command_result");
    ASSERT_TRUE(result.is_object()) << "after " << i;
    // A failed insert means a command_id was answered twice.
    EXPECT_TRUE(answered.insert(result["command_id"].get<std::string>()).second);
  }
  EXPECT_FALSE(await_type("command_result", 100ms).is_object());
  // The session's threads may still call into the runtime, so the lock is held while reading
  // executed.
  std::lock_guard lock(runtime->mutex);
  ASSERT_EQ(runtime->executed.size(), std::size_t{kCommands});
  // The runtime saw the commands in the order they were sent.
  for (int i = 0; i < kCommands; ++i) EXPECT_EQ(runtime->executed[i]["command_id"], "c" + std::to_string(i));
}

// None of the skipped texts, the ping, delivered or bye produce a reply. Only Json(7), which is
// not an object, gets a protocol_error result with an empty type. The session still answers a
// command afterwards.
TEST_F(LiveSessionTest, HostileTextsAreSkippedAndTheSessionGoesOn) {
  open();
  ASSERT_TRUE(send_raw(OutgoingFrame::text("not json")));
  ASSERT_TRUE(send_raw(OutgoingFrame::text(std::string(200000, '['))));
  ASSERT_TRUE(send_raw(OutgoingFrame::text(R"({"type":"command","x":)" + std::string(5000, '{'))));
  ASSERT_TRUE(send_raw(OutgoingFrame::ping("hi")));
  ASSERT_TRUE(send(Json{{"type", "delivered"}}));
  ASSERT_TRUE(send(Json{{"type", "bye"}, {"reason", "later"}}));
  ASSERT_TRUE(send(Json(7)));
  auto failure = await_type("command_result");
  EXPECT_EQ(failure["error"]["message"], "unexpected frame type: ");
  ASSERT_TRUE(send(command("r", "after")));
  auto result = await_type("command_result");
  EXPECT_EQ(result["command_id"], "after");
  EXPECT_EQ(service.received_frames().size(), 3u);  // auth and the two results
}

TEST_F(LiveSessionTest, FramesOtherThanCommandsAreHandledInOrderBeforeTheNextIsRead) {
  // The risk answer takes 200ms. The command sent after it must still be answered later, at index
  // 2 after auth and risk_result, so the next frame is not read until the risk query is handled.
  runtime->on_risk = [](const Json& query) -> std::expected<Json, RuntimeChildError> {
    std::this_thread::sleep_for(200ms);
    return Json{{"kind", "risk_result"}, {"risk_id", query["risk_id"]}, {"risk_class", "allow"}};
  };
  open();
  ASSERT_TRUE(send(Json{{"type", "risk_query"},
                        {"run_id", "r"},
                        {"risk_id", "k"},
                        {"command_type", "terminal.run"},
                        {"command_text", "ls"}}));
  ASSERT_TRUE(send(command("r", "behind")));
  ASSERT_TRUE(await_type("command_result").is_object());
  auto frames = service.received_frames();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_NE(frames[1].text.find("risk_result"), std::string::npos);
  EXPECT_NE(frames[2].text.find("command_result"), std::string::npos);
}

TEST_F(LiveSessionTest, ABinaryMessageEndsTheSession) {
  open();
  // A binary message from the service closes the session from the client side.
  ASSERT_TRUE(send_raw(OutgoingFrame::binary("x")));
  EXPECT_TRUE(session->wait_closed(5s));
}

TEST_F(LiveSessionTest, StopClosesTheSocketAtOnceEvenWithACommandRunning) {
  std::atomic<bool> release{false};
  // The command spins until released, so stop() runs while it is still executing.
  runtime->on_execute = [&release](const Json&) -> std::expected<Json, RuntimeChildError> {
    while (!release) std::this_thread::sleep_for(5ms);
    return std::unexpected(RuntimeChildError{runtime_error::Closed{}});
  };
  open();
  ASSERT_TRUE(send(command("r", "long")));
  std::this_thread::sleep_for(50ms);
  session->stop();
  // The session must report closed within 2s and the service must see the client gone, while the
  // command is still held.
  EXPECT_TRUE(session->wait_closed(2s));
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (service.service().clients().is_connected(account.client_id) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(service.service().clients().is_connected(account.client_id));
  // Once the command is released, the session is expected to report finished.
  release = true;
  auto deadline2 = std::chrono::steady_clock::now() + 5s;
  while (!session->finished() && std::chrono::steady_clock::now() < deadline2) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(session->finished());
}

TEST_F(LiveSessionTest, WhenTheServiceClosesTheSessionEnds) {
  open();
  ASSERT_TRUE(send_raw(OutgoingFrame::close(1000)));
  EXPECT_TRUE(session->wait_closed(5s));
}

// A session the service ends is reported lost exactly once, also to a
// callback registered afterwards; one ended by stop() is not.
TEST_F(LiveSessionTest, ASessionEndedByTheServiceIsReportedLostAndOneStoppedIsNot) {
  // Three ways the service ends a session: close 1001, a dropped connection and a binary message.
  // Each must call the lost callback once. A callback registered after the loss is called straight
  // away, before when_lost returns. Destroying the session calls nothing more.
  for (auto end : {OutgoingFrame::close(1001), OutgoingFrame::drop(), OutgoingFrame::binary("x")}) {
    open();
    std::atomic<int> lost{0};
    session->when_lost([&lost] { ++lost; });
    ASSERT_TRUE(send_raw(end));
    ASSERT_TRUE(session->wait_closed(5s));
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (lost == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(lost, 1);
    int late = 0;
    session->when_lost([&late] { ++late; });
    EXPECT_EQ(late, 1);
    session.reset();
    EXPECT_EQ(lost, 1);
  }
  // A session ended by stop() never reports lost, not even when it is destroyed.
  open();
  int stopped_lost = 0;
  session->when_lost([&stopped_lost] { ++stopped_lost; });
  session->stop();
  ASSERT_TRUE(session->wait_closed(5s));
  session.reset();
  EXPECT_EQ(stopped_lost, 0);
}

class TlsSessionTest : public testing::ServiceFixture {
 protected:
  // Runs the service over TLS. SSL_CERT_FILE is saved here and restored in TearDown, because the
  // test changes the process environment.
  static service::ServiceOptions tls_options() {
    auto options = service::TestService::fast_options();
    options.tls = true;
    return options;
  }
  TlsSessionTest() : ServiceFixture(tls_options()) {
    if (const char* file = std::getenv("SSL_CERT_FILE")) saved_trust = file;
  }
  void TearDown() override {
    if (saved_trust) {
      setenv("SSL_CERT_FILE", saved_trust->c_str(), 1);
    } else {
      unsetenv("SSL_CERT_FILE");
    }
  }
  std::optional<std::string> saved_trust;
  ::orvex::client::testing::TempFolder folder;
};

TEST_F(TlsSessionTest, WssVerifiesThePeerAgainstTheTrustBundle) {
  auto target = ws_target(service.base_url());
  ASSERT_TRUE(target);
  ASSERT_TRUE(target->secure);
  auto empty = folder.file("empty.pem");
  std::ofstream(empty) << "";
  // An empty trust bundle must make verification fail before any frame is sent.
  setenv("SSL_CERT_FILE", empty.c_str(), 1);
  auto untrusted = ws_connect_auth(*target, account.client_id, account.client_credential);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(connect_error_text(untrusted.error()).rfind("connect: ", 0), 0u);
  EXPECT_TRUE(service.received_frames().empty());  // the credential never left

  // A bundle holding the service's CA certificate lets the connection through, and a command then
  // round-trips over wss.
  auto ca = folder.file("ca.pem");
  std::ofstream(ca) << service.ca_certificate_pem();
  setenv("SSL_CERT_FILE", ca.c_str(), 1);
  auto trusted = ws_connect_auth(*target, account.client_id, account.client_credential);
  ASSERT_TRUE(trusted) << connect_error_text(trusted.error());
  auto session = LiveSession::start(std::move(*trusted), std::make_shared<testing::FakeSessionRuntime>(),
                                    std::make_shared<testing::FixedPrompter>(std::nullopt));
  ASSERT_TRUE(send(command("r", "tls")));
  EXPECT_EQ(await_type("command_result")["command_id"], "tls");
}

}  // namespace
}  // namespace orvex::client::session
