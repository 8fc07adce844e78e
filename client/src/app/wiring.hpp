// The layers the core reaches through its ports, built in one place: the
// vault, the service's HTTP API, the account and run flows, the session, the
// runtime link and the updater.
#pragma once

#include <memory>

#include "config/config_store.hpp"
#include "ports/cloud_flows.hpp"
#include "ports/runtime_link.hpp"
#include "ports/service_api.hpp"
#include "ports/ui_events.hpp"
#include "ports/vault.hpp"
#include "shell/app_settings.hpp"
#include "update/updater.hpp"

namespace orvex::client::app {

struct Layers {
  std::unique_ptr<ServiceApi> service;
  std::unique_ptr<AccountFlows> account;
  std::unique_ptr<SessionConnector> session;
  std::shared_ptr<RuntimeLink> runtime_link;
  std::unique_ptr<update::Updater> updater;
};

// The desktop's Secret Service; start-up reads the remembered device from it
// before the configuration store exists.
std::unique_ptr<Vault> make_vault();

// The first runtime link: no child yet, the machine's sandbox mode.
std::shared_ptr<RuntimeLink> make_runtime_link();

// `events` (the page's event stream), `vault`, `config` and `settings`
// outlive the layers.
Layers make_layers(UiEvents& events, Vault& vault, ConfigStore& config, const shell::AppSettings& settings);

}  // namespace orvex::client::app
