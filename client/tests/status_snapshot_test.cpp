/*
 * Tests the status snapshot the core serializes for the page, the setters that change the shared
 * app fields, and start-up from configuration. Golden strings fix the exact JSON for a fresh state
 * and for a fully filled one. Other tests trace how the vault-credential flag is read, how
 * disconnecting tears down a session, and which remembered device and workspace start-up keeps.
 * State is reached through lock(), and MemoryVault counts reads so tests can check when the vault
 * is touched.
 */
#include <gtest/gtest.h>

#include "doubles/fake_runtime_link.hpp"
#include "doubles/memory_vault.hpp"
#include "state/startup.hpp"
#include "state/status_snapshot.hpp"
#include "temp_folder.hpp"

namespace orvex::client {
namespace {

using testing::MemoryVault;

// Builds state from the given configuration and vault with a fake runtime link. Start-up may read
// the vault, and some tests count those reads.
std::unique_ptr<AppState> fresh_state(MemoryVault& vault, ClientConfig config = default_client_config()) {
  return build_app_state(std::move(config), vault, std::make_shared<testing::FakeRuntimeLink>());
}

std::string snapshot_json(AppState& state, Vault& vault) { return serialize_status(status_snapshot(state, vault)).value(); }

TEST(StatusSnapshot, FreshStateGolden) {
  MemoryVault vault;
  auto state = fresh_state(vault);
  EXPECT_EQ(snapshot_json(*state, vault),
            R"j({"phase":"idle","connected":false,"health_ok":false,"server_env":null,"client_id":null,"message":"",)j"
            R"j("env_label":"prod","server_base_url":"https://api.orvex.dev","has_vault_credential":false,)j"
            R"j("has_user_session":false,"needs_email_verification":false,"last_email":"","workspace_path":null,)j"
            R"j("workspace_id":null,"run":{"run_id":null,"status":null,"stop_reason":null,"cancel_requested":false,)j"
            R"j("uncertain":false,"result_summary":null,"task_message":null,"start_action":null,)j"
            R"j("verification_label":"","file_label":"","file_path":null,"activity_steps":[]},)j"
            R"j("sandbox_mode":"software (SoftOnly)"})j");
  // A fresh state has no client id, so building the snapshot never reads the vault.
  EXPECT_EQ(vault.reads, 0);
}

TEST(StatusSnapshot, FullStateGolden) {
  MemoryVault vault;
  vault.entries["dev-1"] = "secret";
  auto state = fresh_state(vault);
  {
    auto s = state->lock();
    s->phase = Phase::Connected;
    s->health_ok = true;
    s->server_env = "staging";
    s->client_id = "dev-1";
    s->message = "çalışıyor \"q\" \\ /\n\x01";
    s->config.env_label = "dev";
    s->config.server_base_url = "https://x.example/";
    s->config.last_email = "a@b.c";
    s->session_token = "tok";
    s->needs_email_verification = true;
    // The 0xFF byte is not valid UTF-8 and comes out as the replacement character.
    s->workspace_path = std::string("/w/a\xFFz");
    s->workspace_id = "ws_1";
    // The second step holds the largest 64-bit unsigned value, which must print as its full
    // integer. has_user_session is true because session_token is set, and has_vault_credential is
    // true because dev-1 has a non-empty entry.
    s->run = {"run_1", "running", "none", true, true, "sum", "task", "retry", "verified", "—", "src/a.rs",
              {{0, "plan", "done"}, {18446744073709551615ull, "ad", "durum"}}};
  }
  EXPECT_EQ(snapshot_json(*state, vault),
            R"j({"phase":"connected","connected":true,"health_ok":true,"server_env":"staging","client_id":"dev-1",)j"
            R"j("message":"çalışıyor \"q\" \\ /\n\u0001","env_label":"dev","server_base_url":"https://x.example/",)j"
            R"j("has_vault_credential":true,"has_user_session":true,"needs_email_verification":true,)j"
            R"j("last_email":"a@b.c","workspace_path":"/w/a�z","workspace_id":"ws_1","run":{"run_id":"run_1",)j"
            R"j("status":"running","stop_reason":"none","cancel_requested":true,"uncertain":true,)j"
            R"j("result_summary":"sum","task_message":"task","start_action":"retry","verification_label":"verified",)j"
            R"j("file_label":"—","file_path":"src/a.rs","activity_steps":[{"sira":0,"ad":"plan","durum":"done"},)j"
            R"j({"sira":18446744073709551615,"ad":"ad","durum":"durum"}]},"sandbox_mode":"software (SoftOnly)"})j");
}

// The flag needs a stored, non-empty credential for the current client id: a missing entry and ""
// both give false. A vault error also reads as false and leaves the message empty.
TEST(StatusSnapshot, VaultFlagNeedsANonEmptyCredentialAndSurvivesVaultErrors) {
  MemoryVault vault;
  auto state = fresh_state(vault);
  state->lock()->client_id = "c";
  EXPECT_FALSE(status_snapshot(*state, vault).has_vault_credential);
  vault.entries["c"] = "";
  EXPECT_FALSE(status_snapshot(*state, vault).has_vault_credential);
  vault.entries["c"] = "x";
  EXPECT_TRUE(status_snapshot(*state, vault).has_vault_credential);
  vault.failure = "locked";
  auto snapshot = status_snapshot(*state, vault);
  EXPECT_FALSE(snapshot.has_vault_credential);
  EXPECT_EQ(snapshot.message, "");
}

// The vault is read outside the lock; a client id swapped meanwhile must not
// inherit the flag read for the old one.
class SwappingVault : public MemoryVault {
 public:
  // While swaps is positive, each read changes client_id under the lock to id-N, where N is the
  // count left after decrementing. For example, swaps 1 sets id-0 on the first read, and later
  // reads change nothing.
  std::expected<std::optional<std::string>, std::string> read(const std::string& id) override {
    if (state != nullptr && swaps-- > 0) state->lock()->client_id = "id-" + std::to_string(swaps);
    return MemoryVault::read(id);
  }
  AppState* state = nullptr;
  int swaps = 1;
};

TEST(StatusSnapshot, VaultFlagBelongsToTheClientIdShownWhenTheIdChangesDuringTheRead) {
  // With swaps 0 the id stays "old" and its secret counts. With 1 or 5, the id changes during one
  // or several reads; the flag must then be false, because the new ids have no entry, and the
  // snapshot's client_id must match the state's latest id.
  for (int swaps : {0, 1, 5}) {
    SwappingVault vault;
    vault.entries["old"] = "secret";
    auto state = fresh_state(vault);
    state->lock()->client_id = "old";
    vault.state = state.get();
    vault.swaps = swaps;
    auto snapshot = status_snapshot(*state, vault);
    EXPECT_EQ(snapshot.client_id, swaps == 0 ? "old" : state->lock()->client_id);
    EXPECT_EQ(snapshot.has_vault_credential, swaps == 0) << swaps;
  }
}

// AlreadyConnected has its own phase text, and connected stays false for it.
TEST(StatusSnapshot, AlreadyConnectedIsNotConnected) {
  MemoryVault vault;
  auto state = fresh_state(vault);
  state->lock()->phase = Phase::AlreadyConnected;
  auto snapshot = status_snapshot(*state, vault);
  EXPECT_FALSE(snapshot.connected);
  EXPECT_EQ(phase_text(snapshot.phase), "already_connected");
}

// Counts try_send calls so the test can check that the stop message was sent exactly once.
struct CountingStop : SessionStopSender {
  void try_send() override { ++sent; }
  int sent = 0;
};

TEST(StateSetters, MarkDisconnectedEndsTheSessionAndOnlyAConnectedPhaseChanges) {
  for (Phase phase : {Phase::Connected, Phase::Connecting, Phase::Idle, Phase::Error}) {
    AppFields fields;
    fields.phase = phase;
    fields.message = "before";
    auto stop = std::make_shared<CountingStop>();
    fields.session_tx = stop;
    bool aborted = false;
    SessionTask task;
    task.on_abort = [&] { aborted = true; };
    auto token = task.stop.get_token();
    fields.session_task = std::move(task);
    // For every phase, mark_disconnected sends stop once, drops the sender, calls on_abort,
    // requests stop on the task's token and clears the task. Only Connected becomes Idle, marks
    // the run uncertain and sets kDisconnectedMessage.
    mark_disconnected(fields);
    EXPECT_EQ(stop->sent, 1);
    // A use_count of 1 means only the test still holds the sender; the fields have let go of it.
    EXPECT_EQ(stop.use_count(), 1);
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(token.stop_requested());
    EXPECT_FALSE(fields.session_task.has_value());
    const bool was_connected = phase == Phase::Connected;
    EXPECT_EQ(fields.phase, was_connected ? Phase::Idle : phase);
    EXPECT_EQ(fields.run.uncertain, was_connected);
    EXPECT_EQ(fields.message, was_connected ? std::string(kDisconnectedMessage) : "before");
  }
}

TEST(StateSetters, SetStatusKeepsEnvironmentWhenNoneGivenAndClientIdIsTrimmed) {
  AppFields fields;
  set_status(fields, Phase::HealthOk, true, "prod", "a");
  // Passing no environment keeps the earlier "prod", while the phase and message still change.
  set_status(fields, Phase::HealthFail, false, std::nullopt, "b");
  EXPECT_EQ(fields.server_env, "prod");
  EXPECT_EQ(fields.phase, Phase::HealthFail);
  EXPECT_EQ(fields.message, "b");
  // Trimming removes the no-break space U+00A0 as well as ASCII blanks, and an id that is all
  // blanks becomes nullopt.
  set_client_id(fields, "\u00A0 id-1 \t");
  EXPECT_EQ(fields.client_id, "id-1");
  set_client_id(fields, "   ");
  EXPECT_EQ(fields.client_id, std::nullopt);
}

TEST(StartUp, RemembersDeviceOnlyWithAStoredCredentialAndWorkspaceOnlyWhenItIsAFolder) {
  testing::TempFolder workspace;
  struct Case {
    std::string last_client_id;
    std::optional<std::string> stored;
    std::optional<std::string> client_id;
  };
  // Each case gives the config's last_client_id, what the vault holds, and the expected client_id.
  // A device is remembered only when its trimmed id has a non-empty credential. An all-blank id is
  // never looked up, so reads stays 0.
  const std::vector<Case> cases = {
      {"  dev-7 \n", "cred", "dev-7"},
      {"dev-7", "", std::nullopt},
      {"dev-7", std::nullopt, std::nullopt},
      {"   ", "cred", std::nullopt},
  };
  for (const auto& c : cases) {
    MemoryVault vault;
    if (c.stored) vault.entries["dev-7"] = *c.stored;
    // The blank key is filled too, so a blank id would find a credential if it were looked up;
    // that case must still give nullopt.
    if (c.stored) vault.entries["   "] = *c.stored;
    auto config = default_client_config();
    config.last_client_id = c.last_client_id;
    // The workspace text is padded with spaces. The kept workspace_path is trimmed, while the
    // stored config keeps the text exactly as given.
    config.runtime_workspace = " " + workspace.path() + " ";
    auto state = fresh_state(vault, config);
    auto fields = state->lock();
    EXPECT_EQ(fields->client_id, c.client_id);
    EXPECT_EQ(fields->message, c.client_id ? std::string(kDeviceRemembered) : "");
    EXPECT_EQ(fields->workspace_path, workspace.path());
    EXPECT_EQ(fields->config, config);
    EXPECT_FALSE(fields->session_token.has_value());
    EXPECT_EQ(vault.reads, c.last_client_id == "   " ? 0 : 1);
  }
}

// A workspace folder that does not exist gives no workspace_path, but the configuration keeps the
// original text.
TEST(StartUp, DeletedWorkspaceIsForgottenButItsTextKept) {
  MemoryVault vault;
  auto config = default_client_config();
  config.runtime_workspace = "/nonexistent/orvex-ws";
  auto state = fresh_state(vault, config);
  EXPECT_EQ(state->lock()->workspace_path, std::nullopt);
  EXPECT_EQ(state->lock()->config.runtime_workspace, "/nonexistent/orvex-ws");
}

TEST(StartUp, ReadsTheConfigurationFromItsXdgPlaceAndWritesNothing) {
  testing::TempFolder home;
  MemoryVault vault;
  // The sources are an XDG config home, a home folder and an empty third source. The first start
  // finds no file, uses the defaults, and must not even create the xdg folder.
  const ConfigDirSources sources{home.path() + "/xdg", home.path(), std::nullopt};
  auto started = start_core(sources, vault, std::make_shared<testing::FakeRuntimeLink>());
  EXPECT_EQ(started.config_path.value(), home.path() + "/xdg/orvex/client-config.json");
  EXPECT_EQ(started.state->lock()->config, default_client_config());
  EXPECT_FALSE(std::filesystem::exists(home.path() + "/xdg"));

  // The config file is a JSON array. As the assertions show, its second item sets env_label and
  // its fifth the last client id. With a credential for c9 in the vault, the second start
  // remembers the device.
  testing::write_file(*started.config_path, R"j(["https://s","dev","","","c9"])j");
  vault.entries["c9"] = "k";
  started = start_core(sources, vault, std::make_shared<testing::FakeRuntimeLink>());
  EXPECT_EQ(started.state->lock()->config.env_label, "dev");
  EXPECT_EQ(started.state->lock()->client_id, "c9");
  EXPECT_EQ(started.state->lock()->message, kDeviceRemembered);
}

}  // namespace
}  // namespace orvex::client
