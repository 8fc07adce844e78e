#include "app/wiring.hpp"

#include "cloud/account_service.hpp"
#include "cloud/cloud_flows.hpp"
#include "cloud/device_client.hpp"
#include "cloud/device_label.hpp"
#include "cloud/http_service_api.hpp"
#include "cloud/learning/service_run_flows.hpp"
#include "cloud/runs/run_view_update.hpp"
#include "platform/secret_vault.hpp"
#include "runtime_link/bridge.hpp"
#include "session/connect_flow.hpp"
#include "update/update_settings.hpp"

namespace orvex::client::app {
namespace {

// The account and run flows with the parts they are made of; the core sees
// the one AccountFlows port.
class AccountLayer final : public AccountFlows {
 public:
  AccountLayer(ConfigStore& config, Vault& vault) : account_(config, vault), flows_(account_, runs_) {}

  FlowResult register_account(AppState& state, const std::string& email, const std::string& password) override {
    return flows_.register_account(state, email, password);
  }
  FlowResult sign_in(AppState& state, const std::string& email, const std::string& password,
                     const std::string& success_message) override {
    return flows_.sign_in(state, email, password, success_message);
  }
  FlowResult confirm_email_verification_code(AppState& state, const std::string& code) override {
    return flows_.confirm_email_verification_code(state, code);
  }
  FlowResult register_device(AppState& state) override { return flows_.register_device(state); }
  FlowResult start_run_core(AppState& state, const std::string& message,
                            const std::optional<std::string>& start_action) override {
    return flows_.start_run_core(state, message, start_action);
  }
  FlowResult start_agent_task(AppState& state, const std::string& message,
                              const std::optional<std::string>& mode) override {
    return flows_.start_agent_task(state, message, mode);
  }
  FlowResult create_learning_candidate(AppState& state, const CandidateInput& input) override {
    return flows_.create_learning_candidate(state, input);
  }
  std::expected<std::string, std::string> draft_learning_episode(AppState& state) override {
    return flows_.draft_learning_episode(state);
  }
  std::expected<std::string, std::string> read_candidate_file_draft(AppState& state,
                                                                    const std::string& relative_path) override {
    return flows_.read_candidate_file_draft(state, relative_path);
  }

 private:
  cloud::AccountService account_;
  cloud::ServiceRunFlows runs_;
  cloud::CloudFlows flows_;
};

// After the service refused the stored credential: forget it and register
// this computer anew under the signed-in user.
session::RecreateDevice recreate_device(Vault& vault) {
  return [&vault](const std::string& base_url, const std::string& session_token,
                  const std::string& rejected_id) -> std::expected<std::string, std::string> {
    if (auto removed = vault.remove(rejected_id); !removed) return std::unexpected(vault_error_text(removed.error()));
    return cloud::ensure_device_client({base_url, session_token, std::nullopt, cloud::device_label()}, vault);
  };
}

}  // namespace

std::unique_ptr<Vault> make_vault() { return std::make_unique<platform::SecretServiceVault>(); }

std::shared_ptr<RuntimeLink> make_runtime_link() { return runtime_link::RuntimeBridge::create(); }

Layers make_layers(UiEvents& events, Vault& vault, ConfigStore& config, const shell::AppSettings& settings) {
  Layers layers;
  layers.service = std::make_unique<cloud::HttpServiceApi>(
      [](AppState& state, const std::string& body) { return cloud::apply_run_answer(state, body); });
  layers.account = std::make_unique<AccountLayer>(config, vault);
  layers.session = std::make_unique<session::SessionConnectorImpl>(
      session::ConnectPorts{*layers.service, vault, events, config, recreate_device(vault), {}, {}});
  layers.updater = update::make_feed_updater(settings.identity.version);
  return layers;
}

}  // namespace orvex::client::app
