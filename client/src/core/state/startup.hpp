// Building the shared state at start-up, before any window or other thread:
// the loaded configuration, the remembered device (when the vault holds its
// credential) and the remembered workspace (when it is still a folder).
#pragma once

#include <memory>

#include "config/client_config.hpp"
#include "config/config_location.hpp"
#include "ports/runtime_link.hpp"
#include "ports/vault.hpp"
#include "state/app_state.hpp"

namespace orvex::client {

inline constexpr std::string_view kDeviceRemembered = "cihaz hatırlandı — oturum için giriş yapın";

// Failures of the vault and of the folder check are silent.
std::unique_ptr<AppState> build_app_state(ClientConfig config, Vault& vault, std::shared_ptr<RuntimeLink> link);

// Start-up in its order: the configuration file's path and record (nothing
// is written), then the state built from it. The path is kept for saving.
struct CoreStart {
  std::expected<std::string, ConfigDirUnavailable> config_path;
  std::unique_ptr<AppState> state;
};
CoreStart start_core(const ConfigDirSources& sources, Vault& vault, std::shared_ptr<RuntimeLink> link);

}  // namespace orvex::client
