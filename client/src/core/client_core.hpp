// Everything a UI command body reaches: the shared state, the browse
// registry, the configuration store, the ports to later layers and the
// durations (parameters so tests run in milliseconds).
#pragma once

#include <chrono>

#include "browsing/listed_paths.hpp"
#include "config/config_store.hpp"
#include "ports/cloud_flows.hpp"
#include "ports/service_api.hpp"
#include "ports/vault.hpp"
#include "state/app_state.hpp"

namespace orvex::client {

struct CoreTimings {
  std::chrono::milliseconds list_read_timeout{15'000};
  std::chrono::milliseconds write_timeout{60'000};
  std::chrono::milliseconds disconnect_grace{3'000};
};

struct ClientCore {
  AppState& state;
  ListedPaths& listed;
  ConfigStore& config;
  Vault& vault;
  ServiceApi& service;
  AccountFlows& account;
  SessionConnector& session;
  FolderPicker& picker;
  CoreTimings timings{};
};

}  // namespace orvex::client
