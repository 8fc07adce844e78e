#include "cloud/account_service.hpp"

#include <gtest/gtest.h>

#include "cloud/account_fixture.hpp"
#include "cloud/email_code.hpp"
#include "protocol/json.hpp"

namespace orvex::client::testing {
namespace {

using service::Fault;
using Json = protocol::Json;

// Contains a space, so the login body shows the password is sent exactly as given, not trimmed
// like the e-mail.
constexpr const char* kPassword = "pass word";

class AccountServiceTest : public AccountFixture {
 protected:
  // A verified user that exists at the service (the stand-in makes it a
  // device client of its own, which this client does not know).
  void verified_user(const std::string& email) { ASSERT_TRUE(service_.create_account(email, kPassword)); }

  // Returns the body of the earliest request matching "METHOD target", or "<not sent>" so that a
  // missing request fails the comparison with a readable value.
  std::string logged_body(const std::string& call) {
    for (const auto& request : service_.requests()) {
      if (request.method + " " + request.target == call) return request.body;
    }
    return "<not sent>";
  }
};

TEST_F(AccountServiceTest, SignInRegistersTheDeviceAndStoresTheCredential) {
  verified_user("ada@example.com");
  // The e-mail arrives padded with spaces and a tab, and the login body below shows it was trimmed
  // before sending.
  ASSERT_TRUE(account().sign_in(state_, "  ada@example.com\t", kPassword, "oturum açıldı"));
  auto fields = state_.lock();
  ASSERT_TRUE(fields->client_id);
  EXPECT_TRUE(fields->session_token);
  EXPECT_FALSE(fields->needs_email_verification);
  EXPECT_EQ(fields->message, "oturum açıldı");
  EXPECT_EQ(fields->phase, Phase::Idle);
  EXPECT_EQ(fields->config.last_client_id, *fields->client_id);
  EXPECT_EQ(fields->config.last_email, "ada@example.com");
  EXPECT_EQ(vault_.entries.count(*fields->client_id), 1u);
  // Checking the vault entry with the service shows that the stored secret is the credential the
  // service issued for this client.
  EXPECT_TRUE(service_.service().state().verify_client(*fields->client_id, vault_.entries[*fields->client_id]));
  EXPECT_NE(saved_config().find(*fields->client_id), std::string::npos);
  EXPECT_EQ(saved_config().find(*fields->session_token), std::string::npos) << "the token stays in memory";
  EXPECT_EQ(logged_body("POST /v1/auth/login"), R"({"email":"ada@example.com","password":"pass word"})");
  EXPECT_EQ(logged_body("POST /v1/clients"), R"({"device_label":"test-pc"})");
}

TEST_F(AccountServiceTest, RememberedActiveClientIsKept) {
  verified_user("bo@example.com");
  ASSERT_TRUE(account().sign_in(state_, "bo@example.com", kPassword, "oturum açıldı"));
  const auto first = *state_.lock()->client_id;
  state_.lock()->client_id.reset();  // as after a restart: only the remembered id
  ASSERT_TRUE(account().sign_in(state_, "bo@example.com", kPassword, "oturum açıldı"));
  EXPECT_EQ(*state_.lock()->client_id, first);
  // Only the first sign-in created a client. The second checked the remembered id once with GET
  // and reused it.
  EXPECT_EQ(count("POST /v1/clients"), 1);
  EXPECT_EQ(count("GET /v1/clients/" + first), 1);
}

TEST_F(AccountServiceTest, RememberedClientWithoutCredentialIsNotChecked) {
  verified_user("cy@example.com");
  // The remembered id, padded with spaces, has no vault entry, so it is never checked, even in
  // trimmed form, and a new client is registered.
  state_.lock()->config.last_client_id = " cli_forgotten ";
  ASSERT_TRUE(account().sign_in(state_, "cy@example.com", kPassword, "oturum açıldı"));
  EXPECT_EQ(count("GET /v1/clients/cli_forgotten"), 0);
  EXPECT_EQ(count("POST /v1/clients"), 1);
  EXPECT_NE(*state_.lock()->client_id, "cli_forgotten");
}

TEST_F(AccountServiceTest, ClientTheServiceRejectsIsForgottenAndReplaced) {
  verified_user("di@example.com");
  struct Case {
    Fault fault;
    bool replaced;
  };
  // Only a 200 reply whose status is exactly "active" keeps the client. The capitalised value, a
  // different key and every error status drop the vault entry and register a new client.
  const std::vector<Case> cases = {
      {Fault::status_reply(404, R"({"error":"client not found"})"), true},
      {Fault::status_reply(403, R"({"error":"forbidden"})"), true},
      {Fault::status_reply(500, ""), true},
      {Fault::status_reply(200, R"({"status":"Active"})"), true},
      {Fault::status_reply(200, R"({"state":"active"})"), true},
      {Fault::status_reply(200, R"({"status":"active"})"), false},
  };
  for (const auto& [fault, replaced] : cases) {
    // The id contains a slash, dots and a space. In the kept case the last request shows the
    // slashes and the space percent-escaped in the path, while the dots stay as they are.
    const std::string id = "cli/../odd id";
    vault_.entries = {{id, "old secret"}};
    state_.lock()->client_id = id;
    service_.clear_faults();
    service_.inject("GET /v1/clients/{id}", fault.limited(1));
    ASSERT_TRUE(account().sign_in(state_, "di@example.com", kPassword, "oturum açıldı")) << fault.body;
    EXPECT_EQ(vault_.entries.count(id), replaced ? 0u : 1u) << fault.body;
    EXPECT_EQ(*state_.lock()->client_id != id, replaced) << fault.body;
    // When the client is replaced, the last request is the new client's POST; when it is kept,
    // nothing follows the check.
    EXPECT_EQ(service_.requests().back().target,
              replaced ? "/v1/clients" : "/v1/clients/cli%2F..%2Fodd%20id") << fault.body;
  }
}

TEST_F(AccountServiceTest, LoginFailuresLeaveTheStateAlone) {
  verified_user("ed@example.com");
  struct Case {
    std::optional<Fault> fault;
    std::string email;
    std::string password;
    std::string text;
  };
  // Each failure keeps its own text. A login 500 includes the reason phrase, a closed connection
  // gives the retry text, and a missing access_token names the field. An e-mail made only of
  // spaces counts as empty.
  const std::vector<Case> cases = {
      {std::nullopt, "ed@example.com", "wrong", "E-posta veya parola hatalı"},
      {Fault::status_reply(500, ""), "ed@example.com", kPassword, "bad response: login status 500 Internal Server Error"},
      {Fault::close_without_answer(), "ed@example.com", kPassword, "Sunucuya erişilemedi, daha sonra tekrar deneyin"},
      {Fault::missing_key("access_token"), "ed@example.com", kPassword, "bad response: missing field `access_token`"},
      {std::nullopt, "   ", kPassword, "email and password required"},
      {std::nullopt, "ed@example.com", "", "email and password required"},
  };
  for (const auto& [fault, email, password, text] : cases) {
    service_.clear_faults();
    if (fault) service_.inject("POST /v1/auth/login", *fault);
    auto result = account().sign_in(state_, email, password, "oturum açıldı");
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), text);
  }
  // After all six failures nothing has been stored: no token, no client, no remembered e-mail and
  // no device registration.
  auto fields = state_.lock();
  EXPECT_FALSE(fields->session_token);
  EXPECT_FALSE(fields->client_id);
  EXPECT_EQ(fields->config.last_email, "");
  EXPECT_EQ(count("POST /v1/clients"), 0);
}

TEST_F(AccountServiceTest, FailedMeCallStillRegistersTheDevice) {
  verified_user("fa@example.com");
  // A failing GET /v1/auth/me stops neither the sign-in nor the device registration after it.
  service_.inject("GET /v1/auth/me", Fault::status_reply(500, ""));
  ASSERT_TRUE(account().sign_in(state_, "fa@example.com", kPassword, "oturum açıldı"));
  EXPECT_EQ(count("POST /v1/clients"), 1);
}

TEST_F(AccountServiceTest, DeviceRegistrationFailuresDropTheToken) {
  verified_user("gu@example.com");
  struct Case {
    Fault fault;
    std::string text;
  };
  // A create-client 500 shows only the status, not the "boom" body. An empty id and an empty
  // credential both give "empty credential".
  const std::vector<Case> cases = {
      {Fault::status_reply(500, "boom"), "bad response: create client status 500"},
      {Fault::close_without_answer(), "Sunucuya erişilemedi, daha sonra tekrar deneyin"},
      {Fault::status_reply(201, R"({"client_id":"cli_x","client_credential":""})"), "empty credential"},
      {Fault::status_reply(201, R"({"client_id":"","client_credential":"s"})"), "empty credential"},
      {Fault::missing_key("client_credential"), "bad response: missing field `client_credential`"},
  };
  for (const auto& [fault, text] : cases) {
    service_.clear_faults();
    service_.inject("POST /v1/clients", fault);
    auto result = account().sign_in(state_, "gu@example.com", kPassword, "oturum açıldı");
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), text);
  }
  // Every failure above drops the session token and leaves nothing in the vault.
  EXPECT_FALSE(state_.lock()->session_token);
  EXPECT_TRUE(vault_.entries.empty());

  service_.clear_faults();
  // A vault that refuses to store makes the sign-in fail with the vault's text after a "vault: "
  // prefix.
  vault_.failure = "locked";
  auto result = account().sign_in(state_, "gu@example.com", kPassword, "oturum açıldı");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "vault: locked");
}

TEST_F(AccountServiceTest, UnverifiedUserIsAskedForACodeThenConfirms) {
  // Registering an unverified user keeps the session token but creates no client. It sends one
  // code request with an empty JSON object as its body, and the trimmed e-mail is remembered.
  ASSERT_TRUE(account().register_account(state_, " new@example.com ", kPassword));
  {
    auto fields = state_.lock();
    EXPECT_TRUE(fields->needs_email_verification);
    EXPECT_TRUE(fields->session_token);
    EXPECT_FALSE(fields->client_id);
    EXPECT_EQ(fields->message, "e-posta doğrulaması gerekli");
    EXPECT_EQ(fields->config.last_email, "new@example.com");
  }
  EXPECT_EQ(count("POST /v1/clients"), 0);
  EXPECT_EQ(count("POST /v1/auth/email/request-code"), 1);
  EXPECT_EQ(logged_body("POST /v1/auth/email/request-code"), "{}");

  // " ab " is refused without being sent, while "000000x" reaches the service and is rejected
  // there; that is why it is the first confirm body in the log below. The real code is accepted
  // despite the surrounding white space.
  EXPECT_EQ(account().confirm_email_verification_code(state_, " ab ").error(), "geçersiz kod");
  EXPECT_EQ(account().confirm_email_verification_code(state_, "000000x").error(), "Kod geçersiz veya süresi dolmuş");
  auto code = service_.latest_email_code("new@example.com");
  ASSERT_TRUE(code);
  ASSERT_TRUE(account().confirm_email_verification_code(state_, "  " + *code + "\n"));
  EXPECT_EQ(logged_body("POST /v1/auth/email/confirm"), R"({"code":"000000x"})");
  auto fields = state_.lock();
  EXPECT_FALSE(fields->needs_email_verification);
  ASSERT_TRUE(fields->client_id);
  EXPECT_EQ(fields->config.last_client_id, *fields->client_id);
  EXPECT_EQ(fields->message, "e-posta doğrulandı");
  EXPECT_EQ(vault_.entries.count(*fields->client_id), 1u);
}

// A 403 with email_not_verified on device registration turns the sign-in into pending
// verification, which still counts as success. The code request it triggers may fail with a 500
// without failing the sign-in.
TEST_F(AccountServiceTest, RefusedDeviceRegistrationMeansVerificationPending) {
  verified_user("ha@example.com");
  service_.inject("POST /v1/clients", Fault::status_reply(403, R"({"error":"email_not_verified"})"));
  service_.inject("POST /v1/auth/email/request-code", Fault::status_reply(500, ""));
  ASSERT_TRUE(account().sign_in(state_, "ha@example.com", kPassword, "oturum açıldı"));
  EXPECT_TRUE(state_.lock()->needs_email_verification);
  EXPECT_EQ(state_.lock()->message, "e-posta doğrulaması gerekli");
  EXPECT_EQ(count("POST /v1/auth/email/request-code"), 1);
}

TEST_F(AccountServiceTest, CheckRefusedForVerificationKeepsTheEntry) {
  verified_user("io@example.com");
  vault_.entries = {{"cli_kept", "secret"}};
  state_.lock()->client_id = "cli_kept";
  // A check refused for verification keeps the remembered entry and registers nothing, unlike the
  // rejections in the replacement test.
  service_.inject("GET /v1/clients/{id}", Fault::status_reply(403, R"({"error":"email_not_verified"})"));
  ASSERT_TRUE(account().sign_in(state_, "io@example.com", kPassword, "oturum açıldı"));
  EXPECT_EQ(vault_.entries.count("cli_kept"), 1u);
  EXPECT_EQ(count("POST /v1/clients"), 0);
  EXPECT_TRUE(state_.lock()->needs_email_verification);
}

TEST_F(AccountServiceTest, UnansweredCheckKeepsTheEntryAndRegistersNothing) {
  verified_user("jo@example.com");
  vault_.entries = {{"cli_kept", "secret"}};
  state_.lock()->client_id = "cli_kept";
  // A closed connection on the check fails the sign-in but, unlike a rejection, keeps the entry.
  service_.inject("GET /v1/clients/{id}", Fault::close_without_answer());
  auto result = account().sign_in(state_, "jo@example.com", kPassword, "oturum açıldı");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Sunucuya erişilemedi, daha sonra tekrar deneyin");
  EXPECT_EQ(vault_.entries.count("cli_kept"), 1u);
  EXPECT_EQ(count("POST /v1/clients"), 0);
}

TEST_F(AccountServiceTest, RegistrationTexts) {
  verified_user("taken@example.com");
  // With 200 bytes of padding in front, "registration closed" is not recognised, and the body
  // quoted in the error text is cut after the padding.
  const std::string padding(200, 'p');
  struct Case {
    std::optional<Fault> fault;
    std::string email;
    std::string text;
  };
  // A plain-text 400 body naming an already registered e-mail maps to the same text as a real
  // duplicate.
  const std::vector<Case> cases = {
      {std::nullopt, "taken@example.com", "Bu e-posta zaten kayıtlı"},
      {Fault::status_reply(403, R"({"error":"registration closed"})"), "x@example.com", "Kayıt şu an kapalı"},
      {Fault::status_reply(403, padding + "registration closed"), "x@example.com",
       "bad response: register status 403: " + padding},
      {Fault::status_reply(400, "email already registered"), "x@example.com", "Bu e-posta zaten kayıtlı"},
      {Fault::status_reply(500, "ş\xff" + padding), "x@example.com",
       "bad response: register status 500: ş\xEF\xBF\xBD" + padding.substr(2)},
      {Fault::close_without_answer(), "x@example.com", "Sunucuya erişilemedi, daha sonra tekrar deneyin"},
      {std::nullopt, "", "email and password required"},
  };
  for (const auto& [fault, email, text] : cases) {
    service_.clear_faults();
    if (fault) service_.inject("POST /v1/auth/register", *fault);
    auto result = account().register_account(state_, email, kPassword);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), text);
  }
  // No failed registration went on to log in.
  EXPECT_EQ(count("POST /v1/auth/login"), 0);

  service_.clear_faults();
  service_.set_registration_open(false);
  EXPECT_EQ(account().register_account(state_, "closed@example.com", kPassword).error(), "Kayıt şu an kapalı");
}

TEST_F(AccountServiceTest, RegistrationOfAVerifiedUserEndsSignedIn) {
  // The register reply is forced to 201 with an empty body while the account already exists and is
  // verified. register_account then goes on to sign in and registers the device under its own
  // message.
  service_.inject("POST /v1/auth/register", Fault::status_reply(201, ""));
  verified_user("ku@example.com");
  ASSERT_TRUE(account().register_account(state_, "ku@example.com", kPassword));
  EXPECT_EQ(state_.lock()->message, "kayıt tamamlandı");
  EXPECT_TRUE(state_.lock()->client_id);
}

TEST_F(AccountServiceTest, ConfirmationFailures) {
  // Without a session token, confirmation fails with "oturum gerekli" before any registration has
  // happened.
  EXPECT_EQ(account().confirm_email_verification_code(state_, "123456").error(), "oturum gerekli");
  ASSERT_TRUE(account().register_account(state_, "lu@example.com", kPassword));
  struct Case {
    Fault fault;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Fault::status_reply(200, R"({"ok":true,"email_verified":false})"), "Kod geçersiz veya süresi dolmuş"},
      {Fault::status_reply(500, ""), "bad response: confirm-email status 500"},
      {Fault::status_reply(200, R"({"ok":true})"), "bad response: missing field `email_verified`"},
  };
  for (const auto& [fault, text] : cases) {
    service_.clear_faults();
    service_.inject("POST /v1/auth/email/confirm", fault);
    EXPECT_EQ(account().confirm_email_verification_code(state_, "123456").error(), text);
  }
  service_.clear_faults();
  // When the code is accepted but device registration is refused, the 403 body text itself becomes
  // the error and verification stays pending.
  service_.inject("POST /v1/auth/email/confirm", Fault::status_reply(200, R"({"ok":true,"email_verified":true})"));
  service_.inject("POST /v1/clients", Fault::status_reply(403, "email_not_verified"));
  EXPECT_EQ(account().confirm_email_verification_code(state_, "1234").error(), "email_not_verified");
  EXPECT_TRUE(state_.lock()->needs_email_verification);
  // Two two-byte characters make four bytes: long enough to be sent.
  EXPECT_NE(account().confirm_email_verification_code(state_, "çç").error(), "geçersiz kod");
}

TEST_F(AccountServiceTest, EmailCodeRequestOutcomes) {
  ASSERT_TRUE(account().register_account(state_, "mo@example.com", kPassword));  // sends the first code
  const auto base = service_.base_url();
  const auto token = *state_.lock()->session_token;
  // Asking again at once hits the fixture's 60-second cooldown.
  auto again = cloud::request_email_code(base, token);
  ASSERT_FALSE(again);
  EXPECT_EQ(service_error_text(again.error()), "bad response: email_resend_cooldown");
  service_.inject("POST /v1/auth/email/request-code", Fault::status_reply(503, R"({"error":"email_send_failed"})").limited(1));
  EXPECT_EQ(service_error_text(cloud::request_email_code(base, token).error()), "bad response: email_send_failed");
  // A 503 without a body reads as verification unavailable; any other unexpected status is
  // reported with its number.
  service_.inject("POST /v1/auth/email/request-code", Fault::status_reply(503, "").limited(1));
  EXPECT_EQ(service_error_text(cloud::request_email_code(base, token).error()),
            "bad response: email_verification_unavailable");
  service_.inject("POST /v1/auth/email/request-code", Fault::status_reply(418, "").limited(1));
  EXPECT_EQ(service_error_text(cloud::request_email_code(base, token).error()), "bad response: request-code status 418");
  // A reply whose ttl_seconds is 1.5 is refused as a bad response, so that field must be a whole
  // number.
  service_.inject("POST /v1/auth/email/request-code",
                  Fault::status_reply(200, R"({"ok":true,"ttl_seconds":1.5,"cooldown_seconds":1,"already_verified":false})")
                      .limited(1));
  EXPECT_TRUE(service_error_text(cloud::request_email_code(base, token).error()).starts_with("bad response: "));
}

TEST_F(AccountServiceTest, DeviceWithoutLabelSendsTheEmptyObject) {
  verified_user("no@example.com");
  // A label source that returns no value sends the empty object instead of a device_label field.
  ASSERT_TRUE(account([] { return std::optional<std::string>(); }).sign_in(state_, "no@example.com", kPassword, "m"));
  EXPECT_EQ(logged_body("POST /v1/clients"), "{}");
}

}  // namespace
}  // namespace orvex::client::testing
