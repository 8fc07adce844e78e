// The HTTP API through a real socket: every endpoint's success, its reply
// record, and the statuses the client treats specially.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "service_fixture.hpp"

namespace orvex::service::testing {
namespace {

// Checks that the body is a JSON object and that the raw body text contains the phrase anywhere,
// not under a particular key.
bool has_error(const RawReply& reply, std::string_view text) {
  return reply.json().is_object() && reply.body.find(text) != std::string::npos;
}

TEST_F(ServiceTest, HealthAnswersOk) {
  RawReply reply = call("GET", "/health");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.json()["status"], "ok");
  EXPECT_TRUE(reply.json()["env"].is_string());
}

TEST_F(ServiceTest, RegisterThenLoginGivesA256BitToken) {
  Json credentials{{"email", "new@example.test"}, {"password", "pw"}};
  EXPECT_EQ(call("POST", "/v1/auth/register", credentials).status, 201);
  RawReply login = call("POST", "/v1/auth/login", credentials);
  ASSERT_EQ(login.status, 200);
  EXPECT_TRUE(login.json()["user_id"].is_string());
  std::string token = login.json()["access_token"];
  // 64 lowercase hex characters encode 32 bytes, the 256 bits named in the test.
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(ServiceTest, RegistrationRefusals) {
  Json credentials{{"email", "dup@example.test"}, {"password", "pw"}};
  ASSERT_EQ(call("POST", "/v1/auth/register", credentials).status, 201);
  // A second registration whose address differs only in case gets 409, so addresses are compared
  // without regard to case.
  RawReply again = call("POST", "/v1/auth/register", Json{{"email", "DUP@example.test"}, {"password", "x"}});
  EXPECT_EQ(again.status, 409);
  EXPECT_TRUE(has_error(again, "email already registered"));

  // Closing registration refuses new addresses with 403 rather than 409 or 401.
  service_->set_registration_open(false);
  RawReply closed = call("POST", "/v1/auth/register", Json{{"email", "late@example.test"}, {"password", "pw"}});
  EXPECT_EQ(closed.status, 403);
  EXPECT_TRUE(has_error(closed, "registration closed"));
}

TEST_F(ServiceTest, LoginRefusesWrongPasswordAndUnknownAddress) {
  account("ada@example.test");
  // A wrong password and an unknown address get the same 401 and the same message.
  for (Json body : {Json{{"email", "ada@example.test"}, {"password", "wrong"}},
                    Json{{"email", "nobody@example.test"}, {"password", "correct horse"}}}) {
    RawReply reply = call("POST", "/v1/auth/login", body);
    EXPECT_EQ(reply.status, 401) << body;
    EXPECT_TRUE(has_error(reply, "invalid credentials"));
  }
}

TEST_F(ServiceTest, BodiesAreCheckedAgainstTheirRecords) {
  // Each body is faulty in a different way: empty, cut short, an array, null, missing password,
  // wrong field types, and trailing text after a valid object.
  const std::vector<std::string> bodies{"", "{", "[]", "null", R"({"email":"a@b.c"})", R"({"email":1,"password":"x"})",
                                        R"({"email":"a@b.c","password":["x"]})", R"({"email":"a@b.c","password":"x"} x)"};
  for (const std::string& body : bodies) {
    RawReply reply = call_text("POST", "/v1/auth/login", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_TRUE(reply.json().contains("error")) << body;
    // Refusals stay short (under 300 bytes), which is checked here alongside the 400 status.
    EXPECT_LT(reply.body.size(), 300u);
  }
}

TEST_F(ServiceTest, BearerIsCheckedOnEveryCallThatNeedsOne) {
  auto ada = account();
  // Every call here must check the bearer first: the ids such as run_x and ws_x do not exist, yet
  // the expected status is 401, not 404.
  const std::vector<std::pair<std::string, std::string>> protected_calls{
      {"GET", "/v1/auth/me"},
      {"POST", "/v1/auth/email/request-code"},
      {"POST", "/v1/auth/email/confirm"},
      {"GET", "/v1/clients/" + ada.client_id},
      {"POST", "/v1/clients"},
      {"POST", "/v1/workspaces"},
      {"POST", "/v1/workspaces/ws_x/conversation/clear"},
      {"POST", "/v1/agent/runs"},
      {"GET", "/v1/agent/runs/run_x"},
      {"POST", "/v1/agent/runs/run_x/cancel"},
      {"POST", "/v1/model-data/candidates/from-run"}};
  // Refused headers: none at all, the scheme with no token, the wrong scheme, a token with one
  // extra character, and a device client credential presented as a bearer token.
  const std::vector<std::vector<std::pair<std::string, std::string>>> bad_headers{
      {},
      {{"Authorization", "Bearer"}},
      {{"Authorization", "Basic " + ada.access_token}},
      {{"Authorization", "Bearer " + ada.access_token + "0"}},
      {{"Authorization", "Bearer " + ada.client_credential}}};
  for (const auto& [method, path] : protected_calls) {
    for (const auto& headers : bad_headers) {
      RawReply reply = http_call(service_->port(), method, path, "{}", headers);
      EXPECT_EQ(reply.status, 401) << method << ' ' << path;
      EXPECT_TRUE(reply.json().contains("error"));
    }
  }
  // Header names and the scheme compare without regard to case.
  RawReply me = http_call(service_->port(), "GET", "/v1/auth/me", {}, {{"AUTHORIZATION", "bearer " + ada.access_token}});
  EXPECT_EQ(me.status, 200);
}

TEST_F(ServiceTest, MeTellsWhetherTheAddressIsVerified) {
  auto ada = account();
  // The fixture's account() gives an account whose address is already verified.
  RawReply me = call("GET", "/v1/auth/me", {}, ada.access_token);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json()["email"], "ada@example.test");
  EXPECT_EQ(me.json()["email_verified"], true);
  EXPECT_EQ(me.json()["email_verification_required"], true);
  EXPECT_EQ(me.json()["user_id"], ada.user_id);
}

class EmailTest : public ServiceTest {
 protected:
  // Registers and logs in directly, without account(), so the address stays unverified.
  std::string unverified_token() {
    Json credentials{{"email", "eve@example.test"}, {"password", "pw"}};
    EXPECT_EQ(call("POST", "/v1/auth/register", credentials).status, 201);
    return call("POST", "/v1/auth/login", credentials).json()["access_token"];
  }
};

TEST_F(EmailTest, VerificationFlow) {
  std::string token = unverified_token();
  RawReply me = call("GET", "/v1/auth/me", {}, token);
  EXPECT_EQ(me.json()["email_verified"], false);
  EXPECT_EQ(me.json()["email_verification_required"], true);

  // Until the address is verified, client endpoints answer 403 with "email_not_verified", both for
  // creating a client and for reading one.
  RawReply create = call("POST", "/v1/clients", Json::object(), token);
  EXPECT_EQ(create.status, 403);
  EXPECT_TRUE(has_error(create, "email_not_verified"));
  EXPECT_TRUE(has_error(call("GET", "/v1/clients/cli_x", {}, token), "email_not_verified"));

  RawReply sent = call("POST", "/v1/auth/email/request-code", {}, token);  // no body at all
  ASSERT_EQ(sent.status, 200);
  EXPECT_EQ(sent.json()["ok"], true);
  EXPECT_EQ(sent.json()["already_verified"], false);
  EXPECT_TRUE(sent.json()["ttl_seconds"].is_number_integer());
  EXPECT_TRUE(sent.json()["cooldown_seconds"].is_number_integer());
  // Asking again within the cooldown gets 429.
  RawReply soon = call("POST", "/v1/auth/email/request-code", Json::object(), token);
  EXPECT_EQ(soon.status, 429);

  auto code = service_->latest_email_code("eve@example.test");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->size(), 6u);
  // The wrong guess differs in its first digit from the real code: a code starting with '0' gets
  // "100000", any other gets "000000".
  std::string wrong = (*code)[0] == '0' ? "100000" : "000000";
  RawReply refused = call("POST", "/v1/auth/email/confirm", Json{{"code", wrong}}, token);
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(has_error(refused, "email_code_invalid"));
  RawReply confirmed = call("POST", "/v1/auth/email/confirm", Json{{"code", *code}}, token);
  ASSERT_EQ(confirmed.status, 200);
  EXPECT_EQ(confirmed.json()["email_verified"], true);
  // Once verified, a code request reports already_verified, and creating a client succeeds.
  EXPECT_EQ(call("POST", "/v1/auth/email/request-code", {}, token).json()["already_verified"], true);
  EXPECT_EQ(call("POST", "/v1/clients", Json::object(), token).status, 201);
}

TEST_F(EmailTest, SendFailureSwitch) {
  std::string token = unverified_token();
  // The send-failure switch turns code requests into 503 until it is switched off again.
  service_->set_email_send_failure(true);
  RawReply reply = call("POST", "/v1/auth/email/request-code", {}, token);
  EXPECT_EQ(reply.status, 503);
  EXPECT_TRUE(has_error(reply, "email_send_failed"));
  service_->set_email_send_failure(false);
  EXPECT_EQ(call("POST", "/v1/auth/email/request-code", {}, token).status, 200);
}

TEST_F(EmailTest, RepeatedWrongGuessesDropTheCode) {
  std::string token = unverified_token();
  ASSERT_EQ(call("POST", "/v1/auth/email/request-code", {}, token).status, 200);
  std::string code = service_->latest_email_code("eve@example.test").value();
  std::string wrong = code[0] == '0' ? "100000" : "000000";
  // After five wrong guesses, the real code is refused as well.
  for (int i = 0; i < 5; ++i) call("POST", "/v1/auth/email/confirm", Json{{"code", wrong}}, token);
  EXPECT_EQ(call("POST", "/v1/auth/email/confirm", Json{{"code", code}}, token).status, 400);
}

class ShortCodeTest : public EmailTest {
 protected:
  // Set in the constructor, which gtest runs before SetUp, so the short windows are in options_
  // when the service is built.
  ShortCodeTest() {
    options_.email_code_ttl = std::chrono::milliseconds(100);
    options_.email_code_cooldown = std::chrono::milliseconds(50);
  }
};

TEST_F(ShortCodeTest, CooldownEndsAndCodesExpire) {
  std::string token = unverified_token();
  ASSERT_EQ(call("POST", "/v1/auth/email/request-code", {}, token).status, 200);
  // 120 ms passes both the 50 ms cooldown and the 100 ms lifetime, so a second request succeeds.
  // The later 150 ms wait lets the new code expire before it is confirmed.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  ASSERT_EQ(call("POST", "/v1/auth/email/request-code", {}, token).status, 200);
  std::string code = service_->latest_email_code("eve@example.test").value();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(call("POST", "/v1/auth/email/confirm", Json{{"code", code}}, token).status, 400);
}

TEST_F(ServiceTest, DeviceClients) {
  auto ada = account();
  RawReply created = call("POST", "/v1/clients", Json{{"device_label", "lab-pc"}}, ada.access_token);
  ASSERT_EQ(created.status, 201);
  std::string id = created.json()["client_id"];
  // The 64-character credential appears only in the create reply; a later GET leaves it out.
  EXPECT_EQ(std::string(created.json()["client_credential"]).size(), 64u);

  RawReply got = call("GET", "/v1/clients/" + id, {}, ada.access_token);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.json()["status"], "active");
  EXPECT_FALSE(got.json().contains("client_credential"));
  EXPECT_EQ(call("GET", "/v1/clients/cli_unknown", {}, ada.access_token).status, 404);
  auto bob = account("bob@example.test");
  // Another user's client gets 404, the same as a client that does not exist.
  EXPECT_EQ(call("GET", "/v1/clients/" + id, {}, bob.access_token).status, 404);
  // A non-text `device_label` is refused with 400, while leaving the body out entirely is
  // accepted.
  EXPECT_EQ(call("POST", "/v1/clients", Json{{"device_label", 7}}, bob.access_token).status, 400);
  EXPECT_EQ(call("POST", "/v1/clients", {}, bob.access_token).status, 201);
}

TEST_F(ServiceTest, WorkspacesAndConversationClear) {
  auto ada = account();
  RawReply workspace = call("POST", "/v1/workspaces", Json{{"display_name", "proj"}}, ada.access_token);
  ASSERT_EQ(workspace.status, 201);
  std::string id = workspace.json()["workspace_id"];
  // A workspace with no `display_name` is refused with 400.
  EXPECT_EQ(call("POST", "/v1/workspaces", Json::object(), ada.access_token).status, 400);

  Json run{{"client_id", ada.client_id}, {"message", "hi"}, {"workspace_id", id}};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(call("POST", "/v1/agent/runs", run, ada.access_token).status, 201);
  std::string clear = "/v1/workspaces/" + id + "/conversation/clear";
  // Clearing reports how many runs it deleted: 2 here, then 0 on a repeat; an unknown workspace
  // gets 404.
  EXPECT_EQ(call("POST", clear, {}, ada.access_token).json()["deleted"], 2);
  EXPECT_EQ(call("POST", clear, {}, ada.access_token).json()["deleted"], 0);
  EXPECT_EQ(call("POST", "/v1/workspaces/ws_none/conversation/clear", {}, ada.access_token).status, 404);
}

class RunTest : public ServiceTest {
 protected:
  // Each run test starts with a verified account and its own workspace, so start() only has to
  // merge in the fields under test.
  void SetUp() override {
    ServiceTest::SetUp();
    ada_ = account();
    workspace_ = call("POST", "/v1/workspaces", Json{{"display_name", "proj"}}, ada_.access_token).json()["workspace_id"];
  }
  RawReply start(Json extra = Json::object()) {
    Json body{{"client_id", ada_.client_id}, {"message", "list files"}, {"workspace_id", workspace_}};
    // update() overwrites the default body fields with the test's fields, so one key can be made
    // wrong at a time.
    body.update(extra);
    return call("POST", "/v1/agent/runs", body, ada_.access_token);
  }
  TestService::Account ada_;
  std::string workspace_;
};

TEST_F(RunTest, RunRecordHasEveryKeyWithItsType) {
  RawReply accepted = start(Json{{"start_action", "agent_task"}});
  ASSERT_EQ(accepted.status, 201);
  EXPECT_EQ(accepted.json()["status"], "queued");
  std::string id = accepted.json()["run_id"];
  Json record = call("GET", "/v1/agent/runs/" + id, {}, ada_.access_token).json();
  // The record has exactly 14 keys. The five outcome keys are present but null while the run is
  // queued.
  EXPECT_EQ(record.size(), 14u);
  EXPECT_EQ(record["run_id"], id);
  EXPECT_EQ(record["status"], "queued");
  EXPECT_EQ(record["message"], "list files");
  EXPECT_EQ(record["client_id"], ada_.client_id);
  EXPECT_EQ(record["workspace_id"], workspace_);
  EXPECT_EQ(record["start_action"], "agent_task");
  EXPECT_EQ(record["cancel_requested"], false);
  EXPECT_TRUE(record["orchestration_started"].is_boolean());
  EXPECT_TRUE(record["activity_steps"].is_array());
  for (const char* key : {"stop_reason", "file_path", "result_summary", "error_code", "verification_state"}) {
    EXPECT_TRUE(record[key].is_null()) << key;
  }
  // A run started without `start_action` still has the key, set to null.
  Json without_action = call("GET", "/v1/agent/runs/" + std::string(start().json()["run_id"]), {}, ada_.access_token).json();
  EXPECT_TRUE(without_action["start_action"].is_null());
}

TEST_F(RunTest, CancelAnswersTheCancelledRecord) {
  std::string id = start().json()["run_id"];
  RawReply cancelled = call("POST", "/v1/agent/runs/" + id + "/cancel", {}, ada_.access_token);
  ASSERT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.json()["status"], "cancelled");
  EXPECT_EQ(cancelled.json()["cancel_requested"], true);
  // The cancel reply equals what a later GET returns.
  EXPECT_EQ(call("GET", "/v1/agent/runs/" + id, {}, ada_.access_token).json(), cancelled.json());
}

TEST_F(RunTest, RefusedRuns) {
  EXPECT_EQ(start(Json{{"client_id", "cli_other"}}).status, 404);
  EXPECT_EQ(start(Json{{"workspace_id", "ws_other"}}).status, 404);
  EXPECT_EQ(start(Json{{"message", ""}}).status, 400);
  EXPECT_EQ(start(Json{{"message", 5}}).status, 400);
  EXPECT_EQ(start(Json{{"start_action", false}}).status, 400);
  EXPECT_EQ(call("GET", "/v1/agent/runs/run_none", {}, ada_.access_token).status, 404);
  EXPECT_EQ(call("POST", "/v1/agent/runs/run_none/cancel", {}, ada_.access_token).status, 404);
  std::string id = start().json()["run_id"];
  auto bob = account("bob@example.test");
  // Another user's run answers 404 rather than 403.
  EXPECT_EQ(call("GET", "/v1/agent/runs/" + id, {}, bob.access_token).status, 404);
}

TEST_F(RunTest, LearningCandidates) {
  std::string run = start().json()["run_id"];
  Json candidate{{"run_id", run}, {"purpose", "p"}, {"input", "i"}, {"target", "t"}, {"user_signal", "like"},
                 {"episode", {{"steps", Json::array()}, {"tree", Json::array()}}}};
  RawReply saved = call("POST", "/v1/model-data/candidates/from-run", candidate, ada_.access_token);
  ASSERT_EQ(saved.status, 201);
  // A saved candidate reports four text fields that the request did not send.
  for (const char* key : {"id", "use_state", "acceptance", "usability"}) EXPECT_TRUE(saved.json()[key].is_string());

  Json unknown_run = candidate;
  unknown_run["run_id"] = "run_none";
  EXPECT_EQ(call("POST", "/v1/model-data/candidates/from-run", unknown_run, ada_.access_token).status, 404);
  Json bad_signal = candidate;
  // `user_signal` is matched by exact text, so "Like" is refused where "like" is accepted.
  bad_signal["user_signal"] = "Like";
  EXPECT_EQ(call("POST", "/v1/model-data/candidates/from-run", bad_signal, ada_.access_token).status, 400);
  Json no_target = candidate;
  no_target.erase("target");
  EXPECT_EQ(call("POST", "/v1/model-data/candidates/from-run", no_target, ada_.access_token).status, 400);
}

// Records what the service asks of the run driver.
class RecordingDriver final : public RunDriver {
 public:
  // The mutex guards both lists, because the test reads them while the service may still be
  // calling start or cancel.
  void start(const RunStart& run) override {
    std::lock_guard lock(mutex_);
    started_.push_back(run);
  }
  void cancel(const std::string& run_id) override {
    std::lock_guard lock(mutex_);
    cancelled_.push_back(run_id);
  }
  std::vector<RunStart> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::vector<std::string> cancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

 private:
  std::mutex mutex_;
  std::vector<RunStart> started_;
  std::vector<std::string> cancelled_;
};

class DrivenRunTest : public RunTest {
 protected:
  DrivenRunTest() {
    // The factory keeps the RunBook and a raw pointer to the driver it hands over. Both stay
    // usable while the service that owns the driver exists.
    options_.driver_factory = [this](ClientLink&, RunBook& book) {
      runs_ = &book;
      auto driver = std::make_unique<RecordingDriver>();
      driver_ = driver.get();
      return driver;
    };
  }
  RecordingDriver* driver_ = nullptr;
  RunBook* runs_ = nullptr;
};

TEST_F(DrivenRunTest, DriverStartsRunsAndMovesTheirRecords) {
  std::string id = start(Json{{"start_action", "ask_task"}}).json()["run_id"];
  auto started = driver_->started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].run_id, id);
  EXPECT_EQ(started[0].client_id, ada_.client_id);
  EXPECT_EQ(started[0].workspace_id, workspace_);
  EXPECT_EQ(started[0].message, "list files");
  EXPECT_EQ(started[0].start_action, "ask_task");

  // Keys the record does not know are dropped on update. orchestration_started reads true
  // afterwards, though this update did not set it.
  runs_->update_run(id, Json{{"status", "completed"}, {"stop_reason", "final_text"}, {"result_summary", "done"},
                             {"activity_steps", Json::array({Json{{"sira", 1}, {"ad", "plan"}, {"durum", "oldu"}}})},
                             {"not_a_record_key", 1}});
  Json record = call("GET", "/v1/agent/runs/" + id, {}, ada_.access_token).json();
  EXPECT_EQ(record["status"], "completed");
  EXPECT_EQ(record["result_summary"], "done");
  EXPECT_EQ(record["activity_steps"][0]["ad"], "plan");
  EXPECT_EQ(record["orchestration_started"], true);
  EXPECT_FALSE(record.contains("not_a_record_key"));
  // A finished run is not cancelled again, and the driver is not bothered.
  call("POST", "/v1/agent/runs/" + id + "/cancel", {}, ada_.access_token);
  EXPECT_TRUE(driver_->cancelled().empty());
}

TEST_F(DrivenRunTest, CancelReachesTheDriverAndSticks) {
  std::string id = start().json()["run_id"];
  runs_->update_run(id, Json{{"status", "running"}});
  call("POST", "/v1/agent/runs/" + id + "/cancel", {}, ada_.access_token);
  // The driver hears the cancel exactly once. A later "completed" update cannot undo "cancelled",
  // but its other fields, such as result_summary, still apply.
  ASSERT_EQ(driver_->cancelled(), std::vector<std::string>{id});
  runs_->update_run(id, Json{{"status", "completed"}, {"result_summary", "late"}});
  Json record = call("GET", "/v1/agent/runs/" + id, {}, ada_.access_token).json();
  EXPECT_EQ(record["status"], "cancelled");
  EXPECT_EQ(record["result_summary"], "late");
}

TEST_F(ServiceTest, UnknownPathsAndMethods) {
  // Paths match exactly: a trailing slash, an extra segment, no leading slash or a different case
  // all give 404 with an error body.
  for (const char* path : {"/", "/v1", "/v1/agent/runs/", "/health/", "/v1/clients/a/b", "nothing", "/HEALTH"}) {
    RawReply reply = call("GET", path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_TRUE(reply.json().contains("error")) << path;
  }
  RawReply wrong = call("DELETE", "/health");
  // A known path with the wrong method gets 405, and the Allow header lists the one accepted
  // method.
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.header("allow"), "GET");
}

TEST_F(ServiceTest, KeepAliveServesRequestsOneAfterAnother) {
  RawConnection connection(service_->port());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(connection.send(request_text("GET", "/health", {})));
    EXPECT_EQ(connection.read_reply().status, 200);
  }
  // Two requests in one write.
  ASSERT_TRUE(connection.send(request_text("GET", "/health", {}) + request_text("GET", "/nothing", {})));
  EXPECT_EQ(connection.read_reply().status, 200);
  EXPECT_EQ(connection.read_reply().status, 404);
}

TEST_F(ServiceTest, RequestLogKeepsMethodPathHeadersAndBody) {
  call_text("POST", "/v1/auth/login", R"({"email":"x@y.z","password":"p"})");
  auto log = service_->requests();
  ASSERT_FALSE(log.empty());
  const LoggedRequest& last = log.back();
  EXPECT_EQ(last.method, "POST");
  EXPECT_EQ(last.target, "/v1/auth/login");
  EXPECT_EQ(last.body, R"({"email":"x@y.z","password":"p"})");
  // The logged body is the exact text sent, and header lookup here uses a lowercase name.
  EXPECT_EQ(find_header(last.headers, "content-type"), "application/json");
}

TEST_F(ServiceTest, UpdateFeedIsAbsentWithoutItsFolder) {
  // Without an updates folder, both the feed and its files answer 404.
  EXPECT_EQ(call("GET", "/updates/latest.json").status, 404);
  EXPECT_EQ(call("GET", "/updates/files/a.tar.gz").status, 404);
}

class UpdateFeedTest : public ServiceTest {
 protected:
  UpdateFeedTest() {
    // The process id in the folder name keeps test processes running at the same time from sharing
    // a folder.
    folder_ = std::filesystem::temp_directory_path() / ("orvex-updates-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_ / "files");
    std::ofstream(folder_ / "latest.json") << R"({"version":"1.2.3"})";
    std::ofstream(folder_ / "files" / "pkg-1.2.3.tar.gz") << "package bytes";
    // This file sits outside `files/`, so it can only be reached by a path that escapes that
    // folder.
    std::ofstream(folder_ / "secret.txt") << "not served";
    options_.updates_dir = folder_;
  }
  ~UpdateFeedTest() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(UpdateFeedTest, ServesTheFeedAndItsFilesOnly) {
  RawReply feed = call("GET", "/updates/latest.json");
  EXPECT_EQ(feed.status, 200);
  EXPECT_EQ(feed.json()["version"], "1.2.3");
  RawReply file = call("GET", "/updates/files/pkg-1.2.3.tar.gz");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "package bytes");
  // Encoded and plain `..` escapes, a hidden name, a missing file, and a root file other than
  // latest.json must all get 404.
  for (const char* path : {"/updates/files/..%2Fsecret.txt", "/updates/files/../secret.txt", "/updates/files/.hidden",
                           "/updates/files/none", "/updates/secret.txt"}) {
    EXPECT_EQ(call("GET", path).status, 404) << path;
  }
}

}  // namespace
}  // namespace orvex::service::testing
