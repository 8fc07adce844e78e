// The layers the core reaches through its ports, built in one place: the
// vault, the service's HTTP API, the account and run flows, the session, the
// runtime link and the updater.
#pragma once

#include <memory>

#include "ports/cloud_flows.hpp"
#include "ports/runtime_link.hpp"
#include "ports/service_api.hpp"
#include "ports/ui_events.hpp"
#include "ports/vault.hpp"
#include "shell/app_settings.hpp"
#include "update/updater.hpp"

namespace orvex::client::app {

struct Layers {
  std::unique_ptr<Vault> vault;
  std::unique_ptr<ServiceApi> service;
  std::unique_ptr<AccountFlows> account;
  std::unique_ptr<SessionConnector> session;
  std::shared_ptr<RuntimeLink> runtime_link;
  std::unique_ptr<update::Updater> updater;
};

// `events` (the page's event stream) and `settings` outlive the layers.
Layers make_layers(UiEvents& events, const shell::AppSettings& settings);

}  // namespace orvex::client::app
