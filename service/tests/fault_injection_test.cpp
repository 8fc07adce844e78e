// Per-endpoint faults through a real socket: each does what it says, for as
// many requests as planned, and only on its endpoint.
#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace orvex::service::testing {
namespace {

class FaultTest : public ServiceTest {
 protected:
  // The 500 ms stall limit bounds how long the service keeps a stalled connection open, which the
  // StallAfterHeaders test depends on when it reads for 400 ms and then waits for the close.
  FaultTest() { options_.stall_limit = 500ms; }
  void SetUp() override {
    ServiceTest::SetUp();
    // A fresh account for each test, whose access token authorizes the requests to /v1/auth/me and
    // /v1/clients below.
    ada_ = account();
  }
  RawReply login() {
    return call("POST", "/v1/auth/login", Json{{"email", "ada@example.test"}, {"password", "correct horse"}});
  }
  TestService::Account ada_;
};

TEST_F(FaultTest, StatusWithBodyForAsManyRequestsAsPlanned) {
  // Faults are keyed by "METHOD path". limited(2) makes the fault apply to two matching requests,
  // after which the endpoint answers normally. The final /health call shows that other endpoints
  // were never affected.
  service_->inject("POST /v1/auth/login", Fault::status_reply(503, "down").limited(2));
  for (int i = 0; i < 2; ++i) {
    RawReply reply = login();
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.body, "down");
  }
  EXPECT_EQ(login().status, 200);
  EXPECT_EQ(call("GET", "/health").status, 200);
}

TEST_F(FaultTest, UnusualStatusCodesPass) {
  // Without limited() the fault stays in place until clear_faults(). A status outside the standard
  // range is still passed through as sent.
  service_->inject("GET /health", Fault::status_reply(599, "{}"));
  EXPECT_EQ(call("GET", "/health").status, 599);
  service_->clear_faults();
  EXPECT_EQ(call("GET", "/health").status, 200);
}

TEST_F(FaultTest, DelayHoldsTheAnswer) {
  service_->inject("GET /health", Fault::delayed(300ms).limited(1));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(call("GET", "/health").status, 200);
  // Only a lower bound is checked. The time counts from before the connection is opened, so it
  // includes connection setup.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
}

TEST_F(FaultTest, DelayedAnswerDoesNotHoldOtherConnections) {
  // The 2 s delay applies only to the first /health request, which the raw connection below sends
  // and never reads.
  service_->inject("GET /health", Fault::delayed(2s).limited(1));
  RawConnection slow(service_->port());
  slow.send(request_text("GET", "/health", {}));
  // Gives the service time to take the slow request before login is sent, so both are in flight at
  // once.
  std::this_thread::sleep_for(50ms);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(login().status, 200);
  // Login must finish well inside the 2 s delay, which shows that the delay is held per connection
  // and not service-wide.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(FaultTest, StallAfterHeaders) {
  service_->inject("GET /v1/auth/me", Fault::stall_after_headers().limited(1));
  RawConnection connection(service_->port());
  connection.send(request_text("GET", "/v1/auth/me", {}, {{"Authorization", "Bearer " + ada_.access_token}}));
  // 400 ms is below the 500 ms stall limit, so the read ends on its timeout while the service
  // still holds the connection, with the headers sent and no body.
  std::string got = connection.read_all(400ms);
  EXPECT_NE(got.find("HTTP/1.1 200"), std::string::npos);
  EXPECT_NE(got.find("Content-Length: "), std::string::npos);
  // Everything after the blank line that ends the headers is the body, and it must be empty even
  // though Content-Length was sent.
  EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), "");
  EXPECT_EQ(login().status, 200);
  // The stalled connection is let go after the stall limit.
  EXPECT_TRUE(connection.closed_by_peer(3s));
}

TEST_F(FaultTest, CloseWithoutAnswerLeavesStateAlone) {
  service_->inject("POST /v1/clients", Fault::close_without_answer().limited(1));
  RawConnection connection(service_->port());
  connection.send(request_text("POST", "/v1/clients", "{}", {{"Authorization", "Bearer " + ada_.access_token}}));
  EXPECT_TRUE(connection.closed_by_peer(2s));
  // After the dropped attempt, the next create on the same endpoint succeeds with 201.
  EXPECT_EQ(call("POST", "/v1/clients", Json::object(), ada_.access_token).status, 201);
}

TEST_F(FaultTest, ReplyBodyFaults) {
  // The checks below rely on faults for one endpoint applying in the order they were injected,
  // each used up after one request.
  service_->inject("POST /v1/auth/login", Fault::invalid_json().limited(1));
  service_->inject("POST /v1/auth/login", Fault::missing_key("access_token").limited(1));
  service_->inject("POST /v1/auth/login",
                   Fault::extra_key("surprise", Json::array({1})).limited(1));
  service_->inject("POST /v1/auth/login", Fault::duplicate_key("user_id").limited(1));
  service_->inject("POST /v1/auth/login",
                   Fault::duplicate_key("access_token", 5).limited(1));

  RawReply invalid = login();
  EXPECT_EQ(invalid.status, 200);
  // json() parses without exceptions, so a body that is not JSON yields a discarded value instead
  // of throwing.
  EXPECT_TRUE(invalid.json().is_discarded());

  Json missing = login().json();
  EXPECT_TRUE(missing.contains("user_id"));
  EXPECT_FALSE(missing.contains("access_token"));

  EXPECT_EQ(login().json()["surprise"], Json::array({1}));

  RawReply duplicate = login();
  auto first = duplicate.body.find("\"user_id\"");
  ASSERT_NE(first, std::string::npos);
  // The raw body holds the key twice, yet it still parses as an object.
  EXPECT_NE(duplicate.body.find("\"user_id\"", first + 1), std::string::npos);
  EXPECT_TRUE(duplicate.json().is_object());

  RawReply retyped = login();
  EXPECT_EQ(retyped.json()["access_token"], 5);  // the parser keeps the last

  // With all five faults used up, logins are normal again. For a JSON string, size() is 1, and the
  // string check rules out an array holding one element.
  EXPECT_EQ(login().json()["access_token"].size(), 1u);
  EXPECT_TRUE(login().json()["access_token"].is_string());
}

TEST_F(FaultTest, UpgradeCanBeRefused) {
  service_->inject("GET /v1/clients/ws", Fault::status_reply(503, "{}").limited(1));
  // The refused upgrade answers 503 instead of 101, so open() fails. The fault is then used up,
  // and the second open succeeds.
  EXPECT_FALSE(RawWebSocket::open(service_->port()));
  EXPECT_TRUE(RawWebSocket::open(service_->port()));
}

}  // namespace
}  // namespace orvex::service::testing
