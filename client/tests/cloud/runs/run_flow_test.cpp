// Runs against the stand-in service through the UI commands: start (with
// the workspace's registration), refresh through queued, running and
// completed, cancel, the refusals and the service's failures, and the
// connection phase that a disconnect during a slow call leaves alone.
#include <thread>

#include "run_flow_fixture.hpp"

namespace orvex::client::testing {
namespace {

using protocol::Json;
using service::Fault;

// Returns the text after the last '/', or the whole string when there is none, because rfind gives
// npos and npos + 1 wraps to 0; the result is compared with the display name sent at registration.
std::string last_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The start command trims both the message and the mode; while no verification state or file path
// has come back, the queued view shows "—" for both labels and has no activity steps.
TEST_F(RunFlowFixture, AgentRunGoesQueuedRunningCompleted) {
  const Json started = call_json("start_agent_task", {{"message", "  scenario:steps fix it "}, {"mode", " agent "}});
  const Json& queued = started["run"];
  const std::string run_id = queued["run_id"];
  EXPECT_EQ(queued["status"], "queued");
  EXPECT_EQ(queued["task_message"], "scenario:steps fix it");
  EXPECT_EQ(queued["start_action"], "agent_task");
  EXPECT_EQ(queued["verification_label"], "—");
  EXPECT_EQ(queued["file_label"], "—");
  EXPECT_EQ(queued["activity_steps"], Json::array());
  EXPECT_EQ(started["message"], "run queued " + run_id);
  EXPECT_EQ(started["phase"], "connected");

  // The log was cleared in SetUp, so exactly two requests remain: the workspace registration,
  // named after the workspace folder's last path component, then the run creation.
  const auto requests = api_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /v1/workspaces");
  EXPECT_EQ(Json::parse(requests[0].body), (Json{{"display_name", last_name(workspace.path())}}));
  EXPECT_EQ(requests[1].target, "/v1/agent/runs");
  // The body is compared as one dumped string, so keys, their order and the trimmed message must
  // all match exactly; the workspace id is the one the start answer reports.
  EXPECT_EQ(requests[1].body, Json({{"client_id", account_record.client_id},
                                    {"message", "scenario:steps fix it"},
                                    {"start_action", "agent_task"},
                                    {"workspace_id", started["workspace_id"]}})
                                  .dump());

  // The steps scenario sets running, then completed; once completed arrives, the view carries the
  // trimmed file path, its label and both activity steps in order.
  const Json done = refresh_until("completed");
  const Json& run = done["run"];
  EXPECT_EQ(run["stop_reason"], "final_text");
  EXPECT_EQ(run["result_summary"], "Bitti.");
  EXPECT_EQ(run["verification_label"], "Başarılı");
  EXPECT_EQ(run["file_path"], "notes.txt");
  EXPECT_EQ(run["file_label"], "yazıldı: notes.txt");
  ASSERT_EQ(run["activity_steps"].size(), 2u);
  EXPECT_EQ(run["activity_steps"][0]["ad"], "plan");
  EXPECT_EQ(run["activity_steps"][1]["ad"], "yaz");
  EXPECT_EQ(done["message"], "run " + run_id + " status=completed stop=Some(\"final_text\")");
  EXPECT_EQ(done["phase"], "connected");
  // A refresh reads the run with a GET on its id, so that is the last request logged.
  EXPECT_EQ(api_calls().back(), "GET /v1/agent/runs/" + run_id);
}

// The first run creation is answered once with 409, but the workspace id registered just before
// stays in state, so the second start does not register again: one workspace POST, two run POSTs.
TEST_F(RunFlowFixture, WorkspaceIsRegisteredOnceAndStartRunSendsNoStartAction) {
  stand_in->inject("POST /v1/agent/runs", Fault::status_reply(409, "busy").limited(1));
  EXPECT_EQ(rejection("start_run", {{"message", "scenario:steps one"}}), "bad response: create run status 409 Conflict");
  EXPECT_TRUE(state->lock()->workspace_id.has_value());  // kept although the run failed
  EXPECT_FALSE(state->lock()->run.run_id.has_value());

  const Json started = call_json("start_run", {{"message", "scenario:steps two"}});
  // start_run sends no start_action key at all and the view shows null for it, while
  // start_agent_task with mode " ask " sends ask_task.
  EXPECT_EQ(started["run"]["start_action"], nullptr);
  EXPECT_EQ(api_calls(), (std::vector<std::string>{"POST /v1/workspaces", "POST /v1/agent/runs", "POST /v1/agent/runs"}));
  EXPECT_FALSE(Json::parse(api_requests().back().body).contains("start_action"));

  const Json ask = call_json("start_agent_task", {{"message", "scenario:steps three"}, {"mode", " ask "}});
  EXPECT_EQ(ask["run"]["start_action"], "ask_task");
  EXPECT_EQ(Json::parse(api_requests().back().body)["start_action"], "ask_task");
}

// Refusals in the order the command meets them: blank trimmed text, a case-sensitive mode, a phase
// other than Connected, and a missing client id; the client id check comes after registration, so
// that single POST is logged.
TEST_F(RunFlowFixture, StartRefusalsSendNothingOrChangeNothing) {
  const RunView before = state->lock()->run;
  EXPECT_EQ(rejection("start_run", {{"message", "   "}}), "task text required (Q1)");
  EXPECT_EQ(rejection("start_agent_task", {{"message", "x"}, {"mode", "ASK"}}), "invalid interaction mode: ASK");
  state->lock()->phase = Phase::HealthOk;
  EXPECT_EQ(rejection("start_run", {{"message", "x"}}), "not connected — auth_ok required");
  state->lock()->phase = Phase::Connected;
  state->lock()->client_id.reset();
  EXPECT_EQ(rejection("start_run", {{"message", "x"}}), "no client_id");
  EXPECT_EQ(api_calls(), (std::vector<std::string>{"POST /v1/workspaces"}));  // registered before the check
  // With neither a workspace id nor a token, registration is refused before any request; a 401 on
  // registration leaves no workspace id, and the run view still equals its state before all these
  // refusals.
  state->lock()->workspace_id.reset();
  state->lock()->session_token.reset();
  EXPECT_EQ(rejection("start_run", {{"message", "x"}}), "login required before workspace register");
  state->lock()->session_token = account_record.access_token;
  stand_in->inject("POST /v1/workspaces", Fault::status_reply(401, ""));
  EXPECT_EQ(rejection("start_run", {{"message", "x"}}), "bad response: create workspace status 401 Unauthorized");
  EXPECT_EQ(state->lock()->run, before);
  EXPECT_FALSE(state->lock()->workspace_id.has_value());
}

// The wait scenario sends a command to a client that never connects, so the run waits in
// awaiting_client until the cancel POST, then ends cancelled with uncertain false.
TEST_F(RunFlowFixture, CancelWhileTheRunWaitsForItsClient) {
  const Json started = call_json("start_run", {{"message", "scenario:wait look"}});
  refresh_until("awaiting_client");
  const Json cancelled = call_json("cancel_run");
  EXPECT_TRUE(cancelled["run"]["cancel_requested"]);
  EXPECT_EQ(api_calls().back(), "POST /v1/agent/runs/" + started["run"]["run_id"].get<std::string>() + "/cancel");
  EXPECT_EQ(refresh_until("cancelled")["run"]["uncertain"], false);
}

// With no run id, neither command sends anything. A hand-set id holding slashes, dots and a space
// is percent-encoded into a single path segment, so the service answers 404 for it.
TEST_F(RunFlowFixture, RefreshAndCancelFailures) {
  EXPECT_EQ(rejection("refresh_run"), "no active run");
  EXPECT_EQ(rejection("cancel_run"), "no active run");
  EXPECT_TRUE(api_calls().empty());
  state->lock()->run.run_id = "run/../../v1 x";  // never a path of its own
  EXPECT_EQ(rejection("refresh_run"), "bad response: get run status 404 Not Found");
  EXPECT_EQ(api_calls().back(), "GET /v1/agent/runs/run%2F..%2F..%2Fv1%20x");
  EXPECT_EQ(rejection("cancel_run"), "bad response: cancel run status 404 Not Found");

  // Each fault is injected alone on the run GET after the last is cleared. A missing or duplicate
  // field, a negative sira, bad JSON, a closed connection or a 503 each leave the run view as the
  // start left it; texts are matched as prefixes because more may follow.
  call_json("start_run", {{"message", "scenario:steps x"}});
  const RunView started = state->lock()->run;
  for (const auto& [fault, text] : std::vector<std::pair<Fault, std::string>>{
           {Fault::missing_key("orchestration_started"), "bad response: missing field `orchestration_started`"},
           {Fault::extra_key("activity_steps", Json::array({Json{{"sira", -1}, {"ad", "a"}, {"durum", "b"}}})),
            "bad response: invalid type for `sira`"},
           {Fault::duplicate_key("status"), "bad response: duplicate field `status`"},
           {Fault::invalid_json(), "bad response: invalid JSON"},
           {Fault::close_without_answer(), "Sunucuya erişilemedi, daha sonra tekrar deneyin"},
           {Fault::status_reply(503, ""), "bad response: get run status 503 Service Unavailable"},
       }) {
    stand_in->clear_faults();
    stand_in->inject("GET /v1/agent/runs/{id}", fault);
    const std::string error = rejection("refresh_run");
    EXPECT_TRUE(error.starts_with(text)) << error;
    EXPECT_EQ(state->lock()->run, started);
  }
  stand_in->clear_faults();
  // Without a session token, refresh is refused before any request is made.
  state->lock()->session_token.reset();
  EXPECT_EQ(rejection("refresh_run"), "no USER_SESSION");
}

// Unlike starting, refreshing is not gated on the phase: with the phase set to Idle it still polls
// to completed and reports idle and not connected.
TEST_F(RunFlowFixture, RefreshWorksWhileDisconnected) {
  call_json("start_run", {{"message", "scenario:steps x"}});
  state->lock()->phase = Phase::Idle;
  const Json done = refresh_until("completed");
  EXPECT_EQ(done["phase"], "idle");
  EXPECT_EQ(done["connected"], false);
}

// A disconnect while a run call is out: the slow answer writes the run view
// and its message, never the phase or the health flag it read before.
TEST_F(RunFlowFixture, DisconnectDuringASlowCallStands) {
  // Each round resets the state to connected and healthy, the service holds the call 400 ms, and
  // the disconnect lands 100 ms in, while the start or the refresh is still out.
  for (const auto& [endpoint, command] : std::vector<std::pair<std::string, std::string>>{
           {"POST /v1/agent/runs", "start_run"}, {"GET /v1/agent/runs/{id}", "refresh_run"}}) {
    {
      auto s = state->lock();
      s->phase = Phase::Connected;
      s->health_ok = true;
    }
    stand_in->clear_faults();
    stand_in->inject(endpoint, Fault::delayed(400ms));
    // command is copied into the lambda so the async thread holds its own string.
    auto pending = std::async(std::launch::async, [&, command = command] {
      return call(command, command == "start_run" ? Json{{"message", "scenario:steps x"}} : Json::object());
    });
    std::this_thread::sleep_for(100ms);
    {
      auto s = state->lock();
      mark_disconnected(*s);
      s->health_ok = false;
    }
    const UiAnswer answer = pending.get();
    ASSERT_TRUE(answer.has_value()) << command << ": " << answer.error();
    const Json snapshot = Json::parse(*answer);
    EXPECT_EQ(snapshot["phase"], "idle") << command;
    EXPECT_EQ(snapshot["health_ok"], false) << command;
    EXPECT_TRUE(snapshot["run"]["run_id"].is_string()) << command;
  }
}

// The clear always answers null: with no workspace id, on a 500 from the service, and in Idle;
// only the connected case with a workspace id sends the POST.
TEST_F(RunFlowFixture, ClearConversationOnlyWhenConnectedAndNeverFails) {
  EXPECT_EQ(call("clear_server_conversation"), "null");
  EXPECT_TRUE(api_calls().empty());  // no workspace id yet
  call_json("start_run", {{"message", "scenario:steps x"}});
  const std::string id = *state->lock()->workspace_id;
  stand_in->inject("POST /v1/workspaces/{id}/conversation/clear", Fault::status_reply(500, ""));
  EXPECT_EQ(call("clear_server_conversation"), "null");
  EXPECT_EQ(api_calls().back(), "POST /v1/workspaces/" + id + "/conversation/clear");
  state->lock()->phase = Phase::Idle;
  const auto count = api_calls().size();
  EXPECT_EQ(call("clear_server_conversation"), "null");
  EXPECT_EQ(api_calls().size(), count);
}

}  // namespace
}  // namespace orvex::client::testing
