// The status snapshot: a copy of the user-visible state taken in one step,
// and its compact JSON form with the keys in declaration order.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "ports/vault.hpp"
#include "state/app_state.hpp"

namespace orvex::client {

// The sandbox text when no runtime link says otherwise.
inline constexpr std::string_view kSandboxMode = "software (SoftOnly)";

struct StatusSnapshot {
  Phase phase = Phase::Idle;
  bool connected = false;
  bool health_ok = false;
  std::optional<std::string> server_env;
  std::optional<std::string> client_id;
  std::string message;
  std::string env_label;
  std::string server_base_url;
  bool has_vault_credential = false;
  bool has_user_session = false;
  bool needs_email_verification = false;
  std::string last_email;
  std::optional<std::string> workspace_path;  // display text
  std::optional<std::string> workspace_id;
  RunView run;
  // From the runtime link: how the runtime's commands are confined.
  std::string sandbox_mode = std::string(kSandboxMode);
};

// Takes the lock itself (the caller must not hold it). The vault is read
// outside the lock for the client id the snapshot shows.
StatusSnapshot status_snapshot(AppState& state, Vault& vault);

// Error: the JSON writer's text.
std::expected<std::string, std::string> serialize_status(const StatusSnapshot& snapshot);

}  // namespace orvex::client
