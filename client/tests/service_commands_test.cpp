/*
 * Tests the service-backed commands of the client core through CoreFixture. call_json runs a
 * command and parses its JSON snapshot, and rejection returns a refused command's error text. The
 * fake service and account objects are scripted per case and record each request as a string.
 * sign_in writes a session token, an optional run id and a base URL into the shared state under
 * its lock, which these commands check before contacting the service. The cases trace how each
 * service outcome becomes the snapshot's phase, message and flags, and how ids are percent-encoded
 * into request paths.
 */
#include "core_fixture.hpp"

namespace orvex::client {
namespace {

using protocol::Json;

class ServiceCommands : public testing::CoreFixture {
 protected:
  // The base URL ends in "/", and the recorded URLs contain "s.example//v1", so the base is joined
  // as given.
  void sign_in(std::optional<std::string> run_id) {
    auto s = state->lock();
    s->session_token = "tok";
    s->run.run_id = std::move(run_id);
    s->config.server_base_url = "https://s.example/";
  }
};

// bad wraps its text as a BadResponse, which the client shows after "bad response: ". transport
// gives an Unreachable error, which maps to a fixed message whatever its text.
ServiceError bad(std::string text) { return {ServiceError::Kind::BadResponse, std::move(text)}; }
ServiceError transport() { return {ServiceError::Kind::Unreachable, "connection refused"}; }

TEST_F(ServiceCommands, CheckHealthRecordsEveryOutcomeInTheSnapshot) {
  // Setting "old" first proves the first case overwrites server_env. Cases run in order and build
  // on each other: the second has no env and keeps "staging", and the third's "OK" status fails
  // because only lowercase "ok" passes, yet its env "e2" is still stored.
  state->lock()->server_env = "old";
  struct Case {
    std::expected<HealthBody, ServiceError> health;
    std::string phase;
    bool ok;
    std::string env;
    std::string message;
  };
  const std::vector<Case> cases = {
      {HealthBody{std::nullopt, "ok", "staging"}, "health_ok", true, "staging", "health ok — not connected until auth_ok"},
      {HealthBody{"svc", "ok", std::nullopt}, "health_ok", true, "staging", "health ok — not connected until auth_ok"},
      {HealthBody{std::nullopt, "OK", "e2"}, "health_fail", false, "e2", "health status not ok"},
      {std::unexpected(bad("health status 503 Service Unavailable")), "health_fail", false, "e2",
       "bad response: health status 503 Service Unavailable"},
      {std::unexpected(transport()), "health_fail", false, "e2", "Sunucuya erişilemedi, daha sonra tekrar deneyin"},
  };
  for (const auto& c : cases) {
    service.health = c.health;
    auto snapshot = call_json("check_health");
    EXPECT_EQ(snapshot["phase"], c.phase);
    EXPECT_EQ(snapshot["health_ok"], c.ok);
    EXPECT_EQ(snapshot["server_env"], c.env);
    EXPECT_EQ(snapshot["message"], c.message);
  }
}

// Without a session token the command is refused before any service call. The codes
// email_resend_cooldown and email_send_failed map to fixed messages, and any other text keeps the
// "bad response: " prefix. A reply with the last field true clears needs_email_verification.
TEST_F(ServiceCommands, EmailCodeNeedsASessionAndMapsTheServiceCodes) {
  EXPECT_EQ(rejection("request_email_verification_code"), "oturum gerekli");
  EXPECT_TRUE(service.calls().empty());
  sign_in(std::nullopt);
  state->lock()->needs_email_verification = true;
  service.email_code = EmailCodeBody{true, 600, 60, false};
  auto snapshot = call_json("request_email_verification_code");
  EXPECT_EQ(snapshot["message"], "doğrulama kodu gönderildi");
  EXPECT_EQ(snapshot["needs_email_verification"], true);
  EXPECT_EQ(service.calls().back(), "email-code https://s.example/ tok");
  service.email_code = EmailCodeBody{true, 0, 0, true};
  snapshot = call_json("request_email_verification_code");
  EXPECT_EQ(snapshot["message"], "e-posta doğrulandı");
  EXPECT_EQ(snapshot["needs_email_verification"], false);
  service.email_code = std::unexpected(bad("email_resend_cooldown"));
  EXPECT_EQ(rejection("request_email_verification_code"), "Yeni kod için biraz bekleyin");
  service.email_code = std::unexpected(bad("email_send_failed"));
  EXPECT_EQ(rejection("request_email_verification_code"), "E-posta gönderilemedi; daha sonra tekrar deneyin");
  service.email_code = std::unexpected(bad("request-code status 500"));
  EXPECT_EQ(rejection("request_email_verification_code"), "bad response: request-code status 500");
}

// An already verified address triggers register_device. If that fails, its error is the rejection
// and needs_email_verification stays true, and the retry calls register_device again.
TEST_F(ServiceCommands, AlreadyVerifiedAddressRegistersTheDevice) {
  sign_in(std::nullopt);
  state->lock()->needs_email_verification = true;
  service.email_code = EmailCodeBody{true, 0, 0, true};
  account.result = std::unexpected(std::string("email_not_verified"));
  EXPECT_EQ(rejection("request_email_verification_code"), "email_not_verified");
  EXPECT_TRUE(state->lock()->needs_email_verification);
  account.result = {};
  auto snapshot = call_json("request_email_verification_code");
  EXPECT_EQ(snapshot["needs_email_verification"], false);
  EXPECT_EQ(account.calls(), (std::vector<std::string>{"register_device", "register_device"}));
}

// The session is checked before the run id. The run id "run/../../v1/x 1" is percent-encoded ("/"
// becomes %2F, space becomes %20), so it stays one path segment. After the cancel POST, the reply
// body is decoded and applied to the run shown in the snapshot.
TEST_F(ServiceCommands, RefreshAndCancelNeedSessionThenRunAndEncodeTheRunId) {
  for (std::string name : {"refresh_run", "cancel_run"}) {
    EXPECT_EQ(rejection(name), "no USER_SESSION");
  }
  sign_in(std::nullopt);
  EXPECT_EQ(rejection("refresh_run"), "no active run");
  EXPECT_TRUE(service.calls().empty());

  sign_in("run/../../v1/x 1");
  RunView applied;
  applied.run_id = "run/../../v1/x 1";
  applied.cancel_requested = true;
  service.run_decode = applied;
  service.send_answer = std::string(R"({"run":1})");
  EXPECT_EQ(call_json("cancel_run")["run"]["cancel_requested"], true);
  EXPECT_EQ(service.calls().at(0),
            "POST https://s.example//v1/agent/runs/run%2F..%2F..%2Fv1%2Fx%201/cancel tok cancel run status {}");
  EXPECT_EQ(service.calls().at(1), R"(apply {"run":1})");
  call_json("refresh_run");
  EXPECT_EQ(service.calls().at(2),
            "GET https://s.example//v1/agent/runs/run%2F..%2F..%2Fv1%2Fx%201 tok get run status {}");

  service.send_answer = std::unexpected(bad("get run status 404 Not Found"));
  EXPECT_EQ(rejection("refresh_run"), "bad response: get run status 404 Not Found");
  service.send_answer = std::string("{}");
  service.run_decode = std::unexpected(bad("missing field `status`"));
  EXPECT_EQ(rejection("refresh_run"), "bad response: missing field `status`");
}

// Nothing is sent unless the phase is Connected. Once connected, a failed send still answers
// "null" and leaves the phase Connected. The workspace id "ws 1" appears encoded as ws%201.
TEST_F(ServiceCommands, ClearConversationSendsOnlyWhenConnectedAndAlwaysAnswersNull) {
  sign_in(std::nullopt);
  state->lock()->workspace_id = "ws 1";
  EXPECT_EQ(call("clear_server_conversation").value(), "null");
  EXPECT_TRUE(service.calls().empty());
  state->lock()->phase = Phase::Connected;
  service.send_answer = std::unexpected(bad("clear conversation status 500 Internal Server Error"));
  EXPECT_EQ(call("clear_server_conversation").value(), "null");
  ASSERT_EQ(service.calls().size(), 1u);
  EXPECT_EQ(service.calls()[0],
            "POST https://s.example//v1/workspaces/ws%201/conversation/clear tok clear conversation status {}");
  EXPECT_EQ(state->lock()->phase, Phase::Connected);
}

}  // namespace
}  // namespace orvex::client
