// The connect flow's steps that work on plain values: the credential read,
// the workspace and executable choice, and the re-registered client id.
#pragma once

#include <expected>
#include <string>

#include "config/config_store.hpp"
#include "ports/vault.hpp"
#include "state/app_state.hpp"

namespace orvex::client::session {

inline constexpr std::string_view kNoCredential = "no credential in OS vault";
inline constexpr std::string_view kNoCredentialAfterRecreate = "no credential in OS vault after recreate";

// The stored credential; error: the vault's text behind its name, or
// `missing_text` when nothing (or an empty value) is stored.
std::expected<std::string, std::string> read_credential(Vault& vault, const std::string& client_id,
                                                        std::string_view missing_text);

struct RuntimePlace {
  std::string workspace;
  std::string executable_override;  // empty: locate it
};

// The state's workspace, else the configured one; the configured executable
// override, trimmed. Error: the text of a missing or unusable workspace.
std::expected<RuntimePlace, std::string> runtime_place(AppState& state);

// Records a re-registered device's client id in the configuration file (a
// save error is dropped) and in the state.
void store_recreated_client_id(AppState& state, ConfigStore& config, const std::string& client_id);

}  // namespace orvex::client::session
