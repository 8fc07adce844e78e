// A whole client core over doubles, driven through the dispatcher as the
// window would drive it, with a private configuration folder.
#pragma once

#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "client_core.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch_wait.hpp"
#include "doubles/fake_cloud.hpp"
#include "doubles/fake_runtime_link.hpp"
#include "doubles/memory_vault.hpp"
#include "state/startup.hpp"
#include "temp_folder.hpp"

namespace orvex::client::testing {

// Members are declared in the order the constructor needs them: the folder before the config path,
// the doubles before the state, and the state and listed paths before the core and its dispatcher.
class CoreFixture : public ::testing::Test {
 protected:
  CoreFixture()
      : config_path(folder.file("config/orvex/client-config.json")),
        config(config_path),
        link(std::make_shared<FakeRuntimeLink>()),
        state(build_app_state(default_client_config(), vault, link)),
        core{*state, listed, config, vault, service, account, session, picker, fast_timings()},
        dispatcher(core) {
    // The runtime link starts stopped, so a test that needs the runtime must switch it on.
    link->running = false;
  }

  // Short timings keep waits brief; the browse tests compare command timeouts with these fields.
  static CoreTimings fast_timings() {
    return {std::chrono::milliseconds(150), std::chrono::milliseconds(600), std::chrono::milliseconds(5)};
  }

  // call returns the raw answer; call_json and rejection expect success or refusal and give the
  // JSON or the refusal text.
  UiAnswer call(std::string_view name, protocol::Json args = protocol::Json::object()) {
    return dispatch_and_wait(dispatcher, name, std::move(args));
  }
  protocol::Json call_json(std::string_view name, protocol::Json args = protocol::Json::object()) {
    return dispatch_json(dispatcher, name, std::move(args));
  }
  std::string rejection(std::string_view name, protocol::Json args = protocol::Json::object()) {
    return dispatch_rejection(dispatcher, name, std::move(args));
  }

  void select_workspace() {
    auto answer = call("set_workspace", {{"path", workspace.path()}});
    ASSERT_TRUE(answer.has_value());
  }

  TempFolder folder;
  TempFolder workspace;
  std::string config_path;
  ConfigStore config;
  MemoryVault vault;
  FakeServiceApi service;
  FakeAccountFlows account;
  FakeSessionConnector session;
  FakeFolderPicker picker;
  std::shared_ptr<FakeRuntimeLink> link;
  std::unique_ptr<AppState> state;
  ListedPaths listed;
  ClientCore core;
  Dispatcher dispatcher;
};

}  // namespace orvex::client::testing
