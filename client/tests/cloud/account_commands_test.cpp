// The account's UI commands through the core's dispatcher, with the HTTP
// service API and the account flows wired in, against the stand-in service.
#include <gtest/gtest.h>

#include "client_core.hpp"
#include "cloud/account_fixture.hpp"
#include "cloud/cloud_flows.hpp"
#include "cloud/http_service_api.hpp"
#include "dispatch_wait.hpp"
#include "doubles/fake_cloud.hpp"

namespace orvex::client::testing {
namespace {

using Json = protocol::Json;

// Run and learning bodies are not these tests' concern.
class NoRunFlows : public cloud::RunFlows {
 public:
  // Each override fails with "not here", so a command that reaches a run or learning body gets an
  // error answer instead of a side effect.
  FlowResult start_run_core(AppState&, const std::string&, const std::optional<std::string>&) override { return no(); }
  FlowResult start_agent_task(AppState&, const std::string&, const std::optional<std::string>&) override { return no(); }
  FlowResult create_learning_candidate(AppState&, const CandidateInput&) override { return no(); }
  std::expected<std::string, std::string> draft_learning_episode(AppState&) override { return no_text(); }
  std::expected<std::string, std::string> read_candidate_file_draft(AppState&, const std::string&) override {
    return no_text();
  }

 private:
  static FlowResult no() { return std::unexpected("not here"); }
  static std::expected<std::string, std::string> no_text() { return std::unexpected("not here"); }
};

class AccountCommandsTest : public AccountFixture {
 protected:
  // Members are built in declaration order, so dispatcher_ must stay last: ClientCore takes
  // state_, store_ and vault_ from the fixture and the members declared above it. account()
  // already works here because the fixture's store_ and vault_ exist first, and flows_ likewise
  // comes after account_service_ and runs_.
  AccountCommandsTest()
      : api_([](AppState&, const std::string&) -> std::expected<void, ServiceError> { return {}; },
             {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)}),
        account_service_(account()),
        flows_(account_service_, runs_),
        dispatcher_(ClientCore{state_, listed_, store_, vault_, api_, flows_, session_, picker_}) {}

  // Sends one named UI command through the dispatcher and blocks until its answer arrives; a
  // failure comes back as the answer's error text.
  UiAnswer call(std::string_view name, Json args = Json::object()) {
    return dispatch_and_wait(dispatcher_, name, std::move(args));
  }
  // Meant for commands that succeed with a state snapshot. A failure is recorded with its text and
  // an empty Json is returned, so the test goes on to checks that then fail.
  Json snapshot(std::string_view name, Json args = Json::object()) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer) << name << ": " << (answer ? "" : answer.error());
    return answer ? Json::parse(*answer) : Json();
  }

  cloud::HttpServiceApi api_;
  cloud::AccountService account_service_;
  NoRunFlows runs_;
  cloud::CloudFlows flows_;
  ListedPaths listed_;
  FakeSessionConnector session_;
  FakeFolderPicker picker_;
  Dispatcher dispatcher_;
};

// With a 503 injected on GET /health, health_ok turns false and the message carries the status and
// its reason phrase.
TEST_F(AccountCommandsTest, HealthCheckAnswersTheSnapshot) {
  auto healthy = snapshot("check_health");
  EXPECT_EQ(healthy["message"], "health ok — not connected until auth_ok");
  EXPECT_EQ(healthy["health_ok"], true);
  service_.inject("GET /health", service::Fault::status_reply(503, ""));
  auto failing = snapshot("check_health");
  EXPECT_EQ(failing["message"], "bad response: health status 503 Service Unavailable");
  EXPECT_EQ(failing["health_ok"], false);
}

TEST_F(AccountCommandsTest, RegisterVerifyAndSignInAgain) {
  auto pending = snapshot("register_account", {{"email", "ui@example.com"}, {"password", "pw"}});
  EXPECT_EQ(pending["message"], "e-posta doğrulaması gerekli");
  EXPECT_EQ(pending["needs_email_verification"], true);

  // The fixture's 60-second cooldown refuses a new code right after registration sent the first
  // one, and a two-character code is turned down as invalid.
  EXPECT_EQ(call("request_email_verification_code").error(), "Yeni kod için biraz bekleyin");
  EXPECT_EQ(call("confirm_email_verification_code", {{"code", "12"}}).error(), "geçersiz kod");
  auto code = service_.latest_email_code("ui@example.com");
  ASSERT_TRUE(code);
  auto verified = snapshot("confirm_email_verification_code", {{"code", *code}});
  EXPECT_EQ(verified["message"], "e-posta doğrulandı");
  EXPECT_EQ(verified["needs_email_verification"], false);
  // Kept to show that signing in again with the same account does not replace the active client.
  const auto client_id = *state_.lock()->client_id;

  auto signed_in = snapshot("register_login_create", {{"email", "ui@example.com"}, {"password", "pw"}});
  EXPECT_EQ(signed_in["message"], "oturum açıldı");
  EXPECT_EQ(*state_.lock()->client_id, client_id) << "the active client is kept";
  EXPECT_EQ(call("register_login_create", {{"email", "ui@example.com"}, {"password", "nope"}}).error(),
            "E-posta veya parola hatalı");
  EXPECT_EQ(call("register_account", {{"email", "ui@example.com"}, {"password", "pw"}}).error(),
            "Bu e-posta zaten kayıtlı");
}

TEST_F(AccountCommandsTest, AlreadyVerifiedCodeRequestRegistersTheDevice) {
  auto pending = snapshot("register_account", {{"email", "av@example.com"}, {"password", "pw"}});
  ASSERT_EQ(pending["needs_email_verification"], true);
  // Verified elsewhere (another device, the web): the next request says so.
  const auto token = *state_.lock()->session_token;
  auto code = service_.latest_email_code("av@example.com");
  ASSERT_TRUE(code);
  auto confirmed = cloud::ServiceRequest{HttpMethod::Post, service_.base_url(), "/v1/auth/email/confirm", token,
                                         Json{{"code", *code}}};
  // The confirmation bypasses the client, so state_ still says verification is pending until
  // request_email_verification_code learns otherwise.
  ASSERT_TRUE(cloud::exchange(confirmed, {}));
  auto verified = snapshot("request_email_verification_code");
  EXPECT_EQ(verified["message"], "e-posta doğrulandı");
  EXPECT_EQ(verified["needs_email_verification"], false);
  auto client_id = state_.lock()->client_id;
  ASSERT_TRUE(client_id);
  // Finishing verification registers the device: its credential goes into the vault and its id
  // into the remembered config.
  EXPECT_EQ(vault_.entries.count(*client_id), 1u);
  EXPECT_EQ(state_.lock()->config.last_client_id, *client_id);
}

TEST_F(AccountCommandsTest, EmailCodeSendFailure) {
  ASSERT_TRUE(call("register_account", {{"email", "sf@example.com"}, {"password", "pw"}}));
  service_.clear_faults();
  service_.set_email_send_failure(true);
  service_.inject("POST /v1/auth/email/request-code", service::Fault::status_reply(503, R"({"error":"email_send_failed"})"));
  EXPECT_EQ(call("request_email_verification_code").error(), "E-posta gönderilemedi; daha sonra tekrar deneyin");
}

}  // namespace
}  // namespace orvex::client::testing
