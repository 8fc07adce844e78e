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

// The parts the account and run flows are made of, built before the flows
// that join them (a base is initialised before the next one).
struct AccountParts {
  cloud::AccountService account;
  cloud::ServiceRunFlows runs;
};

// The account and run flows with the parts they are made of; the core sees
// the one AccountFlows port.
class AccountLayer final : private AccountParts, public cloud::CloudFlows {
 public:
  AccountLayer(ConfigStore& config, Vault& vault)
      : AccountParts{cloud::AccountService(config, vault), cloud::ServiceRunFlows()}, CloudFlows(account, runs) {}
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
