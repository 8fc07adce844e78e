// The core's browse commands through the dispatcher, the bridge and the real
// orvex-runtime, end to end.
#include <gmock/gmock.h>

#include <future>

#include "client_core.hpp"
#include "dispatch/dispatcher.hpp"
#include "doubles/fake_cloud.hpp"
#include "doubles/memory_vault.hpp"
#include "runtime_link/bridge.hpp"
#include "state/startup.hpp"
#include "temp_folder.hpp"

namespace orvex::client::runtime_link::testing {
namespace {

using protocol::Json;
using namespace std::chrono_literals;
using client::testing::FakeAccountFlows;
using client::testing::FakeFolderPicker;
using client::testing::FakeServiceApi;
using client::testing::FakeSessionConnector;
using client::testing::MemoryVault;
using client::testing::TempFolder;

class BrowseThroughBridge : public ::testing::Test {
 protected:
  Json call(std::string_view name, Json args = Json::object()) {
    auto answer = std::make_shared<std::promise<UiAnswer>>();
    auto future = answer->get_future();
    EXPECT_TRUE(dispatcher.dispatch(name, std::move(args), [answer](UiAnswer a) { answer->set_value(std::move(a)); }));
    if (future.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer to " << name;
      return Json();
    }
    auto got = future.get();
    EXPECT_TRUE(got.has_value()) << name << ": " << (got ? "" : got.error());
    return got ? Json::parse(*got) : Json();
  }

  TempFolder folder;
  TempFolder workspace;
  ConfigStore config{folder.file("client-config.json")};
  MemoryVault vault;
  FakeServiceApi service;
  FakeAccountFlows account;
  FakeSessionConnector session;
  FakeFolderPicker picker;
  std::shared_ptr<RuntimeBridge> bridge = RuntimeBridge::create(SandboxMode::Software);
  std::unique_ptr<AppState> state = build_app_state(default_client_config(), vault, bridge);
  ListedPaths listed;
  ClientCore core{*state, listed, config, vault, service, account, session, picker, CoreTimings{}};
  Dispatcher dispatcher{core};
};

TEST_F(BrowseThroughBridge, ListReadAndWriteReachTheRuntime) {
  client::testing::write_file(workspace.file("src/main.cpp"), "int main() {}\n");
  call("set_workspace", {{"path", workspace.path()}});
  ASSERT_TRUE(bridge->start_child({ORVEX_RUNTIME_BIN, workspace.path(), true, 10s}).has_value());

  Json root = call("desktop_list", {{"path", "."}});
  EXPECT_EQ(root["error"], nullptr) << root.dump();
  EXPECT_THAT(root["entries"].dump(), ::testing::HasSubstr("\"src\""));
  Json src = call("desktop_list", {{"path", "src"}});
  ASSERT_EQ(src["entries"].size(), 1U) << src.dump();
  const std::string file = src["entries"][0]["path"];
  Json read = call("desktop_read", {{"path", file}});
  EXPECT_EQ(read["content"], "int main() {}\n") << read.dump();

  // Writing asks for permission; the page's answer comes back through
  // respond_permission.
  auto prompts = bridge->subscribe_prompts();
  auto write = std::async(std::launch::async, [&] {
    return call("desktop_write", {{"path", file}, {"content", "int main() { return 0; }\n"}});
  });
  auto prompt = prompts.receive(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(std::holds_alternative<PermissionPromptPayload>(prompt));
  const auto& asked = std::get<PermissionPromptPayload>(prompt);
  EXPECT_EQ(asked.run_id, "desktop_browse");
  call("respond_permission", {{"promptId", asked.prompt_id},
                              {"commandId", asked.command_id},
                              {"runId", asked.run_id},
                              {"decision", "allow_once"}});
  Json written = write.get();
  EXPECT_EQ(written["error"], nullptr) << written.dump();
  EXPECT_EQ(client::testing::read_file(workspace.file("src/main.cpp")), "int main() { return 0; }\n");

  // Browse results never enter the service's result cache.
  EXPECT_FALSE(bridge->lookup_result(root["commandId"]).has_value());
  EXPECT_EQ(call("get_status")["sandbox_mode"], "software (SoftOnly)");

  call("disconnect_ws");
  EXPECT_FALSE(bridge->child_running());
}

}  // namespace
}  // namespace orvex::client::runtime_link::testing
