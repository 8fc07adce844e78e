// connect_ws and disconnect_ws through the dispatcher, against the stand-in
// service and the real orvex-runtime.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "dispatch/dispatcher.hpp"
#include "doubles/fake_cloud.hpp"
#include "doubles/memory_vault.hpp"
#include "recording_events.hpp"
#include "runtime_link/bridge.hpp"
#include "service_fixture.hpp"
#include "session/connect_flow.hpp"
#include "temp_folder.hpp"

namespace orvex::client::session {
namespace {

using namespace std::chrono_literals;
using protocol::Json;
using service::FirstReply;
using service::OutgoingFrame;

// Builds a server "command" frame whose request carries kind "request", the command type, its
// params and v "0.1". The first test shows repeats are matched by command id, whatever the run id.
Json command(const std::string& run_id, const std::string& command_id, const std::string& type, Json params) {
  return {{"type", "command"},
          {"run_id", run_id},
          {"command_id", command_id},
          {"request", {{"kind", "request"}, {"type", type}, {"params", std::move(params)}, {"v", "0.1"}}}};
}

// Signal 0 only probes whether the process exists, and ESRCH means it does not. An exited child
// that has not yet been reaped still exists, so true means the child was reaped.
bool process_gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Fixture that wires a real Dispatcher and SessionConnectorImpl to the test service from
// ServiceFixture. It uses an in-memory vault, a scripted health service, recorded page events and
// the orvex-runtime binary named by ORVEX_RUNTIME_BIN.
class ConnectE2E : public testing::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // If the base SetUp failed, there is no usable service URL, so nothing else is built and core
    // stays null.
    if (HasFatalFailure()) return;
    ClientConfig config = default_client_config();
    config.server_base_url = service.base_url();
    // The binary path is padded with spaces. The connecting tests still start the runtime, so
    // surrounding whitespace does not stop the start.
    config.runtime_binary = std::string("  ") + ORVEX_RUNTIME_BIN + " ";
    AppFields fields;
    fields.config = config;
    fields.client_id = account.client_id;
    fields.workspace_path = std::filesystem::canonical(workspace.path()).string();
    state = std::make_unique<AppState>(std::move(fields));
    // connect_ws reads this credential from the vault under the client id. Several tests clear it,
    // blank it or replace it.
    vault.entries[account.client_id] = account.client_credential;
    health.health = HealthBody{"orvex", "ok", "test"};
    ConnectTimings timings;
    // Short timings keep the tests fast. The 500 ms grace bounds how long disconnect waits for the
    // runtime, the 2 s first-reply limit is what never_answer runs into, and the heartbeat is 100
    // ms.
    timings.stop_grace = 500ms;
    timings.limits.first_reply = 2s;
    timings.session.heartbeat = 100ms;
    // Re-registration goes through recreate on this fixture, and the last two ports are left
    // empty.
    connector = std::make_unique<SessionConnectorImpl>(ConnectPorts{health, vault, events, config_store,
                                                                         [this](const std::string& base, const std::string& token,
                                                                                const std::string& rejected) {
                                                                           return recreate(base, token, rejected);
                                                                         },
                                                                         {}, {}}, timings);
    // The dispatcher shares the connector and state with this fixture, so TearDown must destroy
    // core before connector.
    core = std::make_unique<Dispatcher>(
        ClientCore{*state, listed, config_store, vault, health, account_flows, *connector, picker, {15s, 60s, 1s}});
  }

  // Disconnecting first stops the runtime child and closes the socket while the connector still
  // exists. core is null when SetUp stopped early.
  void TearDown() override {
    if (core) call("disconnect_ws");
    core.reset();
    connector.reset();
  }

  // dispatch answers through a callback that may run on another thread, so the promise is shared
  // to outlive this frame. The 30 s wait turns a missing answer into a "no answer" rejection
  // instead of a hang.
  UiAnswer call(std::string_view name, Json args = Json::object()) {
    auto answer = std::make_shared<std::promise<UiAnswer>>();
    auto future = answer->get_future();
    EXPECT_TRUE(core->dispatch(name, std::move(args), [answer](UiAnswer a) { answer->set_value(std::move(a)); }));
    if (future.wait_for(30s) != std::future_status::ready) return reject("no answer");
    return future.get();
  }

  // A successful answer is the snapshot as JSON text. A rejection fails the expectation and yields
  // a null Json, so the caller's field checks then fail too.
  Json snapshot_of(const UiAnswer& answer) {
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error());
    return answer ? Json::parse(*answer) : Json();
  }

  // Requires the snapshot phase "connected" and the service seeing the client id within 5 s. An
  // ASSERT here only leaves this helper, so the calling test goes on after a failure.
  void connect() {
    auto snapshot = snapshot_of(call("connect_ws"));
    ASSERT_EQ(snapshot.value("phase", ""), "connected") << snapshot.dump();
    ASSERT_TRUE(service.await_client(*state->lock()->client_id, 5s));
  }

  // Returns the runtime link kept in the state, cast to RuntimeBridge. It is null when none was
  // started.
  std::shared_ptr<runtime_link::RuntimeBridge> bridge() {
    return std::dynamic_pointer_cast<runtime_link::RuntimeBridge>(runtime_link_of(*state));
  }

  // The device re-registration the account layer does: a new client of the
  // signed-in user, its credential in the vault.
  std::expected<std::string, std::string> recreate(const std::string&, const std::string& token,
                                                   const std::string& rejected) {
    // Records "rejected token" so tests can check it ran once with the refused id. It then creates
    // a new client for the same user and swaps the vault entry, so only the new credential
    // remains.
    recreated_for.push_back(rejected + " " + token);
    auto client = service.service().state().create_client(account.user_id, std::nullopt);
    if (!client) return std::unexpected("create failed");
    std::string id = (*client)["client_id"];
    vault.entries.erase(rejected);
    vault.entries[id] = (*client)["client_credential"];
    return id;
  }

  // Reads the phase under the state lock and returns it as the same text the snapshots use.
  std::string phase() { return std::string(phase_text(state->lock()->phase)); }
  std::string message() { return state->lock()->message; }

  ::orvex::client::testing::TempFolder workspace;
  ::orvex::client::testing::TempFolder config_folder;
  // The connector saves config here, and the re-registration test reads the file back for the new
  // client id.
  ConfigStore config_store{config_folder.file("client-config.json")};
  ::orvex::client::testing::MemoryVault vault;
  ::orvex::client::testing::FakeServiceApi health;
  ::orvex::client::testing::FakeAccountFlows account_flows;
  ::orvex::client::testing::FakeFolderPicker picker;
  ListedPaths listed;
  testing::RecordingEvents events;
  // state, connector and core are created in SetUp, because the config needs the service URL that
  // ServiceFixture::SetUp provides.
  std::unique_ptr<AppState> state;
  std::unique_ptr<SessionConnectorImpl> connector;
  std::unique_ptr<Dispatcher> core;
  std::vector<std::string> recreated_for;
};

// The second command reuses command id list-1 under run-2 after two.txt exists. Its reply equals
// the first frame, run-1 included, so the command was not run again. A result_query returns the
// same cached result under the run id it asks with.
TEST_F(ConnectE2E, CommandsRunOnTheRuntimeAndRepeatsComeFromTheCache) {
  connect();
  std::ofstream(workspace.path() + "/one.txt") << "1";
  ASSERT_TRUE(send(command("run-1", "list-1", "directory.list", {{"path", "."}})));
  auto first = await_type("command_result");
  ASSERT_EQ(first.value("success", false), true) << first.dump();
  EXPECT_EQ(first["run_id"], "run-1");
  auto listing = first["result"].dump();
  EXPECT_NE(listing.find("one.txt"), std::string::npos);

  std::ofstream(workspace.path() + "/two.txt") << "2";
  ASSERT_TRUE(send(command("run-2", "list-1", "directory.list", {{"path", "."}})));
  auto repeat = await_type("command_result");
  EXPECT_EQ(repeat, first);  // the first run's frame, its run_id included; not run again

  ASSERT_TRUE(send(Json{{"type", "result_query"}, {"run_id", "run-3"}, {"command_id", "list-1"}}));
  auto queried = await_type("command_result");
  EXPECT_EQ(queried["run_id"], "run-3");
  EXPECT_EQ(queried["result"], first["result"]);
}

// file.write needs permission. The page event carries the prompt, run and command ids, and
// respond_permission sends them back with allow_once. Only then does the write finish and the file
// hold "hi".
TEST_F(ConnectE2E, APermissionPromptReachesThePageAndTheAnswerTheRuntime) {
  connect();
  ASSERT_TRUE(send(command("run-1", "w1", "file.write", {{"path", "note.txt"}, {"content", "hi"}})));
  auto prompt = events.await("permission_request");
  ASSERT_TRUE(prompt.is_object());
  EXPECT_EQ(prompt["commandId"], "w1");
  EXPECT_EQ(prompt["commandType"], "file.write");
  auto answered = call("respond_permission", {{"promptId", prompt["promptId"]},
                                              {"commandId", "w1"},
                                              {"runId", prompt["runId"]},
                                              {"decision", "allow_once"}});
  ASSERT_TRUE(answered.has_value()) << answered.error();
  auto result = await_type("command_result", 10s);
  EXPECT_EQ(result.value("success", false), true) << result.dump();
  std::ifstream written(workspace.path() + "/note.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "hi");
}

// The page sees the batch members unchanged. Approving sends batch_approval_response with the same
// batch id and members, after which commands b1 and b2 run with no permission_request event.
TEST_F(ConnectE2E, AnApprovedBatchAnswersItsPromptsWithoutThePage) {
  connect();
  Json members = Json::array({
      {{"command_id", "b1"}, {"command_type", "file.write"}, {"command_text", ""}, {"target_paths", {"a.txt"}}},
      {{"command_id", "b2"}, {"command_type", "file.write"}, {"command_text", ""}, {"target_paths", {"b.txt"}}},
  });
  ASSERT_TRUE(send(Json{{"type", "batch_approval_request"}, {"run_id", "run-1"}, {"batch_id", "batch-1"},
                        {"members", members}}));
  auto request = events.await("batch_approval_request");
  ASSERT_EQ(request["members"], members);
  ASSERT_TRUE(call("respond_batch", {{"decision", "approve"}}).has_value());
  auto response = await_type("batch_approval_response");
  EXPECT_EQ(response["decision"], "approve");
  EXPECT_EQ(response["members"], members);
  EXPECT_EQ(response["batch_id"], "batch-1");

  ASSERT_TRUE(send(command("run-1", "b1", "file.write", {{"path", "a.txt"}, {"content", "a"}})));
  EXPECT_EQ(await_type("command_result", 10s).value("success", false), true);
  ASSERT_TRUE(send(command("run-1", "b2", "file.write", {{"path", "b.txt"}, {"content", "b"}})));
  EXPECT_EQ(await_type("command_result", 10s).value("success", false), true);
  EXPECT_EQ(events.count("permission_request"), 0u);
  // Past the batch, the page is asked again.
  ASSERT_TRUE(send(command("run-1", "b3", "file.write", {{"path", "c.txt"}, {"content", "c"}})));
  EXPECT_TRUE(events.await("permission_request").is_object());
}

// The cancel frame names only the command id. The 500 ms pause lets "sleep 30" start first, and a
// CANCELLED result within 5 s shows the sleep was cut short.
TEST_F(ConnectE2E, ACancelStopsASleepingTerminalRun) {
  connect();
  ASSERT_TRUE(send(command("run-1", "sleepy", "terminal.run", {{"command", "sleep 30"}})));
  std::this_thread::sleep_for(500ms);
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(send(Json{{"type", "cancel"}, {"command_id", "sleepy"}}));
  auto result = await_type("command_result", 10s);
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["error"]["code"], "CANCELLED") << result.dump();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// A risk_query is answered with risk_result and its risk_id echoed as sent, spaces included. Blank
// text, a blank id or the reused id k1 each get risk_query_failed.
TEST_F(ConnectE2E, RiskQueriesAreAnsweredAndBlankOrRepeatedOnesFail) {
  connect();
  auto ask = [&](const std::string& risk_id, const std::string& text) {
    EXPECT_TRUE(send(Json{{"type", "risk_query"}, {"run_id", "run-1"}, {"risk_id", risk_id},
                          {"command_type", "terminal.run"}, {"command_text", text}}));
    // Matches any frame containing "\"risk_", so both risk_result and risk_query_failed are
    // caught.
    auto answer = service.await_frame(
        [](const service::ReceivedFrame& f) { return f.text.find("\"risk_") != std::string::npos; }, 10s);
    return answer ? Json::parse(answer->text) : Json();
  };
  auto listed = ask("k1", "ls -la");
  EXPECT_EQ(listed["type"], "risk_result");
  EXPECT_EQ(listed["risk_class"], "allow");
  auto dangerous = ask(" k2 ", "  rm -rf /  ");
  EXPECT_EQ(dangerous["type"], "risk_result") << dangerous.dump();
  EXPECT_EQ(dangerous["risk_id"], " k2 ");
  EXPECT_NE(dangerous["risk_class"], "allow");
  EXPECT_EQ(ask("k3", " \t ")["type"], "risk_query_failed");
  EXPECT_EQ(ask("  ", "ls")["type"], "risk_query_failed");
  EXPECT_EQ(ask("k1", "ls")["type"], "risk_query_failed");
  // The session still reads frames after all of them.
  ASSERT_TRUE(send(command("run-1", "after", "directory.list", {{"path", "."}})));
  EXPECT_EQ(await_type("command_result")["command_id"], "after");
}

// disconnect_ws must return within 3 s, in phase idle, with the runtime child reaped. The service
// may see the socket close slightly later, so it is polled for up to 5 s.
TEST_F(ConnectE2E, DisconnectStopsTheRuntimeWithinItsGraceAndClosesTheSocket) {
  connect();
  auto pid = bridge()->child_pid();
  ASSERT_TRUE(pid);
  auto started = std::chrono::steady_clock::now();
  auto snapshot = snapshot_of(call("disconnect_ws"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(snapshot["phase"], "idle");
  EXPECT_TRUE(process_gone(*pid));
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (service.service().clients().is_connected(account.client_id) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(service.service().clients().is_connected(account.client_id));
}

// A second connect while connected must end the first session before authenticating, or the test
// service refuses the new one. The first runtime is gone, and commands run on the new session.
TEST_F(ConnectE2E, ASecondConnectEndsTheFirstSessionBeforeAuthenticating) {
  connect();
  auto first_pid = bridge()->child_pid();
  connect();  // the stand-in refuses a second connection of one client id with 4009
  EXPECT_TRUE(process_gone(*first_pid));
  ASSERT_TRUE(send(command("run-1", "again", "directory.list", {{"path", "."}})));
  EXPECT_EQ(await_type("command_result").value("success", false), true);
  EXPECT_EQ(phase(), "connected");  // the replaced session's end disconnects nothing
}

// When the service ends the session, the client is disconnected as by
// disconnect_ws: idle, the run uncertain, the runtime stopped; a new connect works.
TEST_F(ConnectE2E, ASessionTheServiceEndsLeavesTheClientDisconnectedWithoutRuntime) {
  // A drop without a close frame and a 1001 close both end the session. The same 5 s deadline
  // bounds both waits in each round: first for the phase to leave "connected", then for the child
  // to be reaped.
  for (auto end : {OutgoingFrame::drop(), OutgoingFrame::close(1001)}) {
    connect();
    auto pid = bridge()->child_pid();
    ASSERT_TRUE(pid);
    ASSERT_TRUE(service.send(account.client_id, end));
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (phase() == "connected" && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(phase(), "idle");
    EXPECT_EQ(message(), kDisconnectedMessage);
    EXPECT_TRUE(state->lock()->run.uncertain);
    while (!process_gone(*pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(process_gone(*pid));
  }
  connect();
  ASSERT_TRUE(send(command("run-1", "after", "directory.list", {{"path", "."}})));
  EXPECT_EQ(await_type("command_result").value("success", false), true);
}

// A disconnect that lands while the connect is under way stands: the new
// session and runtime are ended and the phase does not stay "connecting".
TEST_F(ConnectE2E, ADisconnectDuringTheConnectStands) {
  // This connector shares the fixture's state but not its dispatcher. Its runtime factory marks
  // the state disconnected just before creating the bridge, so the disconnect lands between the
  // start of the connect and the runtime start.
  ConnectTimings timings;
  timings.stop_grace = 500ms;
  std::shared_ptr<runtime_link::RuntimeBridge> started;
  SessionConnectorImpl racing(ConnectPorts{health, vault, events, config_store, {}, {},
                                           [this, &started] {
                                             mark_disconnected(*state->lock());  // disconnect_ws arrives now
                                             started = runtime_link::RuntimeBridge::create();
                                             return started;
                                           }},
                              timings);
  // connect_session still reports true, yet the state ends idle with no session sender, the new
  // child stopped, and the service socket closed.
  EXPECT_TRUE(racing.connect_session(*state));
  EXPECT_EQ(phase(), "idle");
  EXPECT_EQ(message(), kDisconnectedMessage);
  EXPECT_FALSE(state->lock()->session_tx);
  ASSERT_TRUE(started);
  EXPECT_FALSE(started->child_running());
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (service.service().clients().is_connected(account.client_id) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(service.service().clients().is_connected(account.client_id));
}

// Each case restores the vault and workspace before arranging its failure. The rejection text must
// equal the state message, the phase must return to idle, and no runtime bridge may be created. An
// empty credential counts as missing.
TEST_F(ConnectE2E, FailuresBeforeTheRuntimeReturnToIdleWithTheirText) {
  struct Case {
    std::function<void()> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[&] { vault.entries.clear(); }, "no credential in OS vault"},
      {[&] { vault.entries[account.client_id] = ""; }, "no credential in OS vault"},
      {[&] { vault.failure = "locked"; }, "vault: locked"},
      {[&] { state->lock()->workspace_path = workspace.path() + "/missing"; }, "workspace path does not exist"},
      {[&] {
         std::ofstream(workspace.path() + "/file") << "x";
         state->lock()->workspace_path = workspace.path() + "/file";
       },
       "workspace path is not a directory"},
      {[&] {
         state->lock()->workspace_path.reset();
         state->lock()->config.runtime_workspace = "   ";
       },
       "workspace required — select a local folder before connect (T-15.3-01)"},
  };
  // Saved so each case starts from the fixture's own workspace path.
  const auto workspace_path = state->lock()->workspace_path;
  for (const auto& c : cases) {
    vault.failure.clear();
    vault.entries[account.client_id] = account.client_credential;
    state->lock()->workspace_path = workspace_path;
    c.arrange();
    auto answer = call("connect_ws");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(phase(), "idle") << c.error;
    EXPECT_EQ(message(), c.error);
    EXPECT_FALSE(bridge());
  }
}

// Without a client id, connect_ws is refused before any health check or vault read.
TEST_F(ConnectE2E, NoClientIdAsksNothing) {
  state->lock()->client_id.reset();
  auto answer = call("connect_ws");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "no client_id — login/create or import first");
  EXPECT_TRUE(health.calls().empty());
  EXPECT_EQ(vault.reads, 0);
}

// A failed health check answers with a snapshot, not a rejection. Unreachable with empty text
// still gets the fixed unreachable message, and status "degraded" gives "health not ok".
TEST_F(ConnectE2E, AFailedHealthCheckIsASnapshot) {
  health.health = std::unexpected(ServiceError{ServiceError::Kind::Unreachable, ""});
  auto snapshot = snapshot_of(call("connect_ws"));
  EXPECT_EQ(snapshot["phase"], "health_fail");
  EXPECT_EQ(message(), "Sunucuya erişilemedi, daha sonra tekrar deneyin");
  health.health = HealthBody{"orvex", "degraded", std::nullopt};
  snapshot = snapshot_of(call("connect_ws"));
  EXPECT_EQ(snapshot["phase"], "health_fail");
  EXPECT_EQ(message(), "health not ok");
}

// A stale credential is refused. With no session token there is no user to re-register, so the
// phase is "error". With a token, recreate runs once with the old id, and the new id lands in
// state, config and the saved file.
TEST_F(ConnectE2E, ARefusedCredentialReRegistersTheDeviceOnceForASignedInUser) {
  vault.entries[account.client_id] = "stale";
  auto snapshot = snapshot_of(call("connect_ws"));
  EXPECT_EQ(snapshot["phase"], "error");  // no user signed in: nothing to re-register with
  EXPECT_EQ(message(), "authentication failed");
  EXPECT_TRUE(recreated_for.empty());

  state->lock()->session_token = account.access_token;
  connect();
  ASSERT_EQ(recreated_for, std::vector<std::string>{account.client_id + " " + account.access_token});
  auto new_id = *state->lock()->client_id;
  EXPECT_NE(new_id, account.client_id);
  EXPECT_EQ(state->lock()->config.last_client_id, new_id);
  std::ifstream saved(config_folder.file("client-config.json"));
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(saved), {}).find(new_id), std::string::npos);
  EXPECT_TRUE(service.await_client(new_id, 5s));
}

TEST_F(ConnectE2E, AMissingRuntimeIsAStartError) {
  state->lock()->config.runtime_binary = workspace.path() + "/no-such-runtime";
  auto answer = call("connect_ws");
  ASSERT_FALSE(answer.has_value());
  // rfind from position 0 equal to 0 checks that the error starts with the prefix.
  EXPECT_EQ(answer.error().rfind("runtime start/ready failed: ", 0), 0u) << answer.error();
  EXPECT_EQ(phase(), "error");
}

// Each scripted first reply to auth sets a phase and message, and either rejects or answers with
// the snapshot. bye and close 4009 both mean already_connected. In every case the runtime, which
// starts before auth, is stopped afterwards.
TEST_F(ConnectE2E, RefusedAuthenticationsStopTheNewRuntime) {
  struct Case {
    FirstReply reply;
    std::string phase;
    std::optional<std::string> error;  // none: answered with the snapshot
    std::string message;
  };
  const std::vector<Case> cases = {
      {FirstReply::auth_error(), "error", std::nullopt, "authentication failed"},
      {FirstReply::bye("already_connected"), "already_connected", std::nullopt,
       "already connected — this client_id has an active connection"},
      {FirstReply::close(4009), "already_connected", std::nullopt,
       "already connected — this client_id has an active connection"},
      {FirstReply::json({{"type", "hello"}}), "error", R"(protocol: unexpected type Some("hello"))",
       R"(protocol: unexpected type Some("hello"))"},
      {FirstReply::never_answer(), "error", "connect: no reply to auth within the time limit",
       "connect: no reply to auth within the time limit"},
  };
  for (const auto& c : cases) {
    service.script_first_reply(c.reply);
    auto answer = call("connect_ws");
    if (c.error) {
      ASSERT_FALSE(answer.has_value()) << c.message;
      EXPECT_EQ(answer.error(), *c.error);
    } else {
      EXPECT_TRUE(answer.has_value()) << c.message;
    }
    EXPECT_EQ(phase(), c.phase) << c.message;
    EXPECT_EQ(message(), c.message);
    // bridge() is dereferenced without a check, because the runtime was started before the refused
    // authentication.
    EXPECT_FALSE(bridge()->child_running()) << c.message;
  }
  // A dropped connection or non-JSON text is rejected with an error starting "protocol: ", and the
  // phase is "error".
  for (auto reply : {FirstReply::drop(), FirstReply::text("not json")}) {
    service.script_first_reply(reply);
    auto answer = call("connect_ws");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().rfind("protocol: ", 0), 0u) << answer.error();
    EXPECT_EQ(phase(), "error");
  }
  connect();  // and the next attempt still connects
}

}  // namespace
}  // namespace orvex::client::session
