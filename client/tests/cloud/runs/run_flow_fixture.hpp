// A client core whose service calls, account flows and run flows are the
// real ones, against the stand-in service in-process with its scripted
// agent; the session and the runtime are doubles. The user is signed in,
// has a device client, and a workspace is selected; the phase is connected.
#pragma once

#include <chrono>
#include <fstream>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "agent_factory.hpp"
#include "client_core.hpp"
#include "cloud/account_service.hpp"
#include "cloud/cloud_flows.hpp"
#include "cloud/http_service_api.hpp"
#include "cloud/learning/service_run_flows.hpp"
#include "cloud/runs/run_view_update.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch_wait.hpp"
#include "doubles/fake_cloud.hpp"
#include "doubles/fake_runtime_link.hpp"
#include "doubles/memory_vault.hpp"
#include "state/startup.hpp"
#include "temp_folder.hpp"
#include "testing/test_service.hpp"

namespace orvex::client::testing {

using namespace std::chrono_literals;

// "steps": running with one step, then completed with its file and a
// verified check. "wait": a command for a client that never connects.
inline constexpr std::string_view kStepsScenario = R"({"steps": [
  {"step": "set", "status": "running", "activity": {"ad": "plan", "durum": "oldu"}},
  {"step": "set", "status": "completed", "stop_reason": "final_text", "file_path": " notes.txt ",
   "verification_state": "success", "result_summary": "Bitti.", "activity": {"ad": "yaz", "durum": "oldu"}}
]})";
inline constexpr std::string_view kWaitScenario = R"({"steps": [
  {"step": "command", "ref": "list", "type": "directory.list", "params": {"path": "."}},
  {"step": "await", "ref": "list"}
]})";

class RunFlowFixture : public ::testing::Test {
 protected:
  RunFlowFixture()
      : config(folder.file("config/orvex/client-config.json")),
        link(std::make_shared<FakeRuntimeLink>()),
        state(build_app_state(default_client_config(), vault, link)),
        core{*state, listed, config, vault, api, flows, session, picker, {150ms, 600ms, 5ms}},
        dispatcher(core) {
    std::ofstream(scenarios.file("steps.json")) << kStepsScenario;
    std::ofstream(scenarios.file("wait.json")) << kWaitScenario;
    service::AgentOptions agent;
    agent.scenarios_folder = scenarios.path();
    agent.answer_wait = 20s;
    agent.client_wait = 20s;
    agent.client_retry = 10ms;
    agent.cancel_wait = 2s;
    auto options = service::TestService::fast_options();
    options.driver_factory = service::scripted_agent_factory(std::move(agent));
    options.require_email_verification = false;
    stand_in = std::make_unique<service::TestService>(std::move(options));
  }

  void SetUp() override {
    ASSERT_TRUE(stand_in->start());
    auto made = stand_in->create_account("runs@example.test", "correct horse battery");
    ASSERT_TRUE(made) << made.error();
    account_record = *made;
    ASSERT_TRUE(call("set_workspace", {{"path", workspace.path()}}).has_value());
    stand_in->service().requests().clear();  // the account's own requests
    auto s = state->lock();
    s->config.server_base_url = stand_in->base_url() + "//";
    s->session_token = account_record.access_token;
    s->client_id = account_record.client_id;
    s->phase = Phase::Connected;
    s->health_ok = true;
  }

  UiAnswer call(std::string_view name, protocol::Json args = protocol::Json::object()) {
    return dispatch_and_wait(dispatcher, name, std::move(args));
  }
  protocol::Json call_json(std::string_view name, protocol::Json args = protocol::Json::object()) {
    return dispatch_json(dispatcher, name, std::move(args));
  }
  std::string rejection(std::string_view name, protocol::Json args = protocol::Json::object()) {
    return dispatch_rejection(dispatcher, name, std::move(args));
  }

  // Refreshes until the run's status is `status` (a few seconds at most).
  protocol::Json refresh_until(const std::string& status) {
    protocol::Json snapshot;
    for (int i = 0; i < 200; ++i) {
      snapshot = call_json("refresh_run");
      if (snapshot["run"]["status"] == status) return snapshot;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "run never reached " << status << ": " << snapshot.dump();
    return snapshot;
  }

  // Requests to the service since the account was made.
  std::vector<service::LoggedRequest> api_requests() const { return stand_in->requests(); }
  std::vector<std::string> api_calls() const {
    std::vector<std::string> out;
    for (const auto& request : stand_in->requests()) out.push_back(request.method + " " + request.target);
    return out;
  }

  cloud::ServiceLimits limits{.request = 2s, .body = 2s};
  TempFolder folder;
  TempFolder workspace;
  TempFolder scenarios;
  std::unique_ptr<service::TestService> stand_in;
  service::TestService::Account account_record;
  ConfigStore config;
  MemoryVault vault;
  cloud::HttpServiceApi api{cloud::apply_run_answer, limits};
  cloud::AccountService account{config, vault, limits};
  cloud::ServiceRunFlows runs{limits};
  cloud::CloudFlows flows{account, runs};
  FakeSessionConnector session;
  FakeFolderPicker picker;
  std::shared_ptr<FakeRuntimeLink> link;
  std::unique_ptr<AppState> state;
  ListedPaths listed;
  ClientCore core;
  Dispatcher dispatcher;
};

}  // namespace orvex::client::testing
