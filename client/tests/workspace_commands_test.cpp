/*
 * Drives set_workspace, clear_workspace and pick_workspace_folder through CoreFixture's command
 * calls. It checks the status snapshot, the saved config, the listing generation and cached
 * listing, and the stops recorded by the fake link. A refusal leaves state, config and generation
 * unchanged. An accepted change stops a running runtime and resets the session.
 */
#include "core_fixture.hpp"
#include "platform/fd_path.hpp"

namespace orvex::client {
namespace {

using protocol::Json;

class WorkspaceCommands : public testing::CoreFixture {
 protected:
  // Read under the listed lock. Each accepted workspace change raises it by one: it is 0 after
  // refusals, 1 after one set, and equals the round number after clears.
  std::uint64_t generation() { return listed.lock()->listing_generation; }
  std::string canonical_workspace() { return platform::canonical_path(workspace.path()).value(); }
};

TEST_F(WorkspaceCommands, SetWorkspaceRefusalsChangeNothing) {
  testing::write_file(workspace.file("file.txt"), "x");
  // Empty and whitespace-only paths both count as a cancelled selection; the existence and folder
  // checks apply only to real paths.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "workspace selection cancelled"},
      {" \t\n", "workspace selection cancelled"},
      {workspace.file("missing"), "workspace path does not exist"},
      {workspace.file("file.txt"), "workspace path is not a directory"},
  };
  state->lock()->workspace_id = "ws_1";
  for (const auto& [path, text] : cases) EXPECT_EQ(rejection("set_workspace", {{"path", path}}), text) << path;
  EXPECT_EQ(state->lock()->workspace_id, "ws_1");
  EXPECT_EQ(state->lock()->workspace_path, std::nullopt);
  EXPECT_EQ(generation(), 0u);
  // A refusal does not even write the config file.
  EXPECT_FALSE(std::filesystem::exists(config_path));
}

TEST_F(WorkspaceCommands, SetWorkspaceStoresTheCanonicalFolderAndKeepsThePhase) {
  std::filesystem::create_directory_symlink(workspace.path(), folder.file("link"));
  set_status(*state->lock(), Phase::HealthOk, true, "prod", "x");
  state->lock()->workspace_id = "ws_1";
  listed.lock()->listed["."] = {{"a", "file"}};
  // The path goes through a symlink and carries leading spaces, a trailing slash and a newline.
  // The stored value is the canonical real folder. workspace_id becomes null and the phase and
  // health stay as they were.
  auto snapshot = call_json("set_workspace", {{"path", "  " + folder.file("link") + "/ \n"}});
  const auto canonical = canonical_workspace();
  EXPECT_EQ(snapshot["workspace_path"], canonical);
  EXPECT_EQ(snapshot["workspace_id"], nullptr);
  EXPECT_EQ(snapshot["message"], "workspace set: " + canonical);
  EXPECT_EQ(snapshot["phase"], "health_ok");
  EXPECT_EQ(snapshot["health_ok"], true);
  EXPECT_EQ(load_client_config(config_path).runtime_workspace, canonical);
  EXPECT_EQ(generation(), 1u);
  // The cached listing is emptied along with the generation bump.
  EXPECT_TRUE(listed.lock()->listed.empty());
}

TEST_F(WorkspaceCommands, ClearWorkspaceResetsTheStatusSavesAndClearsTheRegistryEvenWhenUnset) {
  // The second round clears an already unset workspace, and it still saves the config and bumps
  // the generation.
  for (int round = 1; round <= 2; ++round) {
    set_status(*state->lock(), Phase::HealthOk, true, "prod", "x");
    auto snapshot = call_json("clear_workspace");
    EXPECT_EQ(snapshot["workspace_path"], nullptr);
    EXPECT_EQ(snapshot["phase"], "idle");
    EXPECT_EQ(snapshot["health_ok"], false);
    EXPECT_EQ(snapshot["message"], "workspace cleared");
    EXPECT_EQ(generation(), static_cast<std::uint64_t>(round));
    EXPECT_TRUE(std::filesystem::exists(config_path));
  }
}

TEST_F(WorkspaceCommands, ASaveFailureIsIgnoredAndTheWorkspaceStillChanges) {
  // A regular file at folder/config stops the config from being saved beneath it; the command
  // still answers with the new workspace.
  testing::write_file(folder.file("config"), "blocks the folder");
  EXPECT_EQ(call_json("set_workspace", {{"path", workspace.path()}})["workspace_path"], canonical_workspace());
}

TEST_F(WorkspaceCommands, ChangingTheWorkspaceStopsARunningRuntimeAndEndsTheSession) {
  select_workspace();
  link->running = true;
  link->open_prompt = PermissionAnswer{"prm_1", "c", "r", ""};
  set_status(*state->lock(), Phase::Connected, true, "prod", "connected");
  testing::TempFolder other;
  auto snapshot = call_json("set_workspace", {{"path", other.path()}});
  ASSERT_EQ(link->stops.size(), 1u);
  // Exactly one stop, given the disconnect grace from fast_timings; any open permission prompt is
  // dropped.
  EXPECT_EQ(link->stops[0], fast_timings().disconnect_grace);
  EXPECT_FALSE(link->open_prompt.has_value());
  EXPECT_EQ(snapshot["phase"], "idle");
  // The run view is marked uncertain because the runtime was stopped mid-session.
  EXPECT_EQ(snapshot["run"]["uncertain"], true);
  EXPECT_EQ(snapshot["message"], "workspace set: " + platform::canonical_path(other.path()).value());

  // Marked running again so that clear_workspace also has to stop it, giving a second stop.
  link->running = true;
  call_json("clear_workspace");
  EXPECT_EQ(link->stops.size(), 2u);
}

TEST_F(WorkspaceCommands, WithoutARuntimeTheSessionIsLeftAlone) {
  // With no runtime running, selecting a workspace neither stops the link nor changes the
  // Connecting phase.
  set_status(*state->lock(), Phase::Connecting, false, std::nullopt, "connecting");
  select_workspace();
  EXPECT_TRUE(link->stops.empty());
  EXPECT_EQ(state->lock()->phase, Phase::Connecting);
}

TEST_F(WorkspaceCommands, PickerAnswersTheFolderOrNull) {
  // Without a choice the answer is JSON null; a chosen path comes back as a JSON string with its
  // quotes escaped, and picking never sets the workspace.
  EXPECT_EQ(call("pick_workspace_folder").value(), "null");
  picker.chosen = "/home/u/proj \"x\"";
  EXPECT_EQ(call("pick_workspace_folder").value(), R"("/home/u/proj \"x\"")");
  EXPECT_EQ(picker.titles.at(0), "Select Orvex workspace folder");
  EXPECT_EQ(state->lock()->workspace_path, std::nullopt);
}

}  // namespace
}  // namespace orvex::client
