/*
 * Builds the shared state once at start-up: start_core resolves the config path, loads the config
 * from it and hands the record to build_app_state, which keeps the remembered id only when the
 * vault holds a credential and the workspace only when it validates.
 */
#include "state/startup.hpp"

#include "config/config_store.hpp"
#include "text/unicode.hpp"
#include "workspace/workspace_path.hpp"

namespace orvex::client {

std::unique_ptr<AppState> build_app_state(ClientConfig config, Vault& vault, std::shared_ptr<RuntimeLink> link) {
  AppFields fields;
  const std::string remembered_id(text::trim_unicode_white_space(config.last_client_id));
  if (!remembered_id.empty() && vault_has_credential(vault, remembered_id)) fields.client_id = remembered_id;
  if (auto workspace = validate_workspace_path(config.runtime_workspace)) fields.workspace_path = *workspace;
  // The remembered-device message appears only when the id passed the vault check; otherwise the
  // message is empty.
  fields.message = fields.client_id ? std::string(kDeviceRemembered) : std::string();
  fields.config = std::move(config);
  fields.runtime_link = std::move(link);
  return std::make_unique<AppState>(std::move(fields));
}

CoreStart start_core(const ConfigDirSources& sources, Vault& vault, std::shared_ptr<RuntimeLink> link) {
  auto path = config_path_from(sources);
  auto state = build_app_state(load_client_config(path), vault, std::move(link));
  return {std::move(path), std::move(state)};
}

}  // namespace orvex::client
