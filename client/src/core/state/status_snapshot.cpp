/*
 * Builds the status the page polls and turns it into JSON: status_snapshot copies the state's
 * fields under the lock and pairs the client id with a vault check made outside it, and
 * serialize_status writes the snapshot as an ordered JSON object whose key order follows the code,
 * with empty optionals as null and the run view nested.
 */
#include "state/status_snapshot.hpp"

#include <nlohmann/json.hpp>

#include "workspace/workspace_path.hpp"

namespace orvex::client {
namespace {

using Ordered = nlohmann::ordered_json;

// A client id that changes between the vault read and the copy is read again
// so the flag belongs to the id shown; after this many tries the last stands.
constexpr int kVaultReadTries = 3;

// An empty optional becomes JSON null rather than an empty string.
Ordered text_or_null(const std::optional<std::string>& value) {
  return value ? Ordered(*value) : Ordered(nullptr);
}

Ordered run_view_json(const RunView& run) {
  Ordered steps = Ordered::array();
  for (const auto& step : run.activity_steps) {
    Ordered item = Ordered::object();
    item["sira"] = step.sira;
    item["ad"] = step.ad;
    item["durum"] = step.durum;
    steps.push_back(std::move(item));
  }
  Ordered out = Ordered::object();
  out["run_id"] = text_or_null(run.run_id);
  out["status"] = text_or_null(run.status);
  out["stop_reason"] = text_or_null(run.stop_reason);
  out["cancel_requested"] = run.cancel_requested;
  out["uncertain"] = run.uncertain;
  out["result_summary"] = text_or_null(run.result_summary);
  out["task_message"] = text_or_null(run.task_message);
  out["start_action"] = text_or_null(run.start_action);
  out["verification_label"] = run.verification_label;
  out["file_label"] = run.file_label;
  out["file_path"] = text_or_null(run.file_path);
  out["activity_steps"] = std::move(steps);
  return out;
}

void copy_fields(const AppFields& state, StatusSnapshot& out) {
  out.phase = state.phase;
  out.connected = state.phase == Phase::Connected;
  out.health_ok = state.health_ok;
  out.server_env = state.server_env;
  out.client_id = state.client_id;
  out.message = state.message;
  out.env_label = state.config.env_label;
  out.server_base_url = state.config.server_base_url;
  out.has_user_session = state.session_token.has_value();
  out.needs_email_verification = state.needs_email_verification;
  out.last_email = state.config.last_email;
  // The stored path is canonical bytes; the page gets path_display_text of it.
  out.workspace_path = state.workspace_path ? std::optional(path_display_text(*state.workspace_path)) : std::nullopt;
  out.workspace_id = state.workspace_id;
  out.run = state.run;
  // Without a runtime link, sandbox_mode is left at the snapshot's default.
  if (state.runtime_link) out.sandbox_mode = std::string(state.runtime_link->sandbox_mode());
}

}  // namespace

StatusSnapshot status_snapshot(AppState& state, Vault& vault) {
  StatusSnapshot out;
  // The vault is read without the lock, so the id is copied first and compared again after each
  // read.
  auto id = state.lock()->client_id;
  for (int attempt = 1;; ++attempt) {
    const bool has_credential = id && vault_holds_entry(vault, *id);
    auto locked = state.lock();
    // Example: id A is read and the vault says held, then the id is B under the lock; the loop
    // checks the vault for B; on the third attempt the fields are copied whatever the id is.
    if (locked->client_id == id || attempt == kVaultReadTries) {
      copy_fields(*locked, out);
      // If the id still changed on the last try, the flag is false rather than belonging to a
      // different id.
      out.has_vault_credential = has_credential && locked->client_id == id;
      return out;
    }
    id = locked->client_id;
  }
}

std::expected<std::string, std::string> serialize_status(const StatusSnapshot& s) {
  Ordered out = Ordered::object();
  out["phase"] = std::string(phase_text(s.phase));
  out["connected"] = s.connected;
  out["health_ok"] = s.health_ok;
  out["server_env"] = text_or_null(s.server_env);
  out["client_id"] = text_or_null(s.client_id);
  out["message"] = s.message;
  out["env_label"] = s.env_label;
  out["server_base_url"] = s.server_base_url;
  out["has_vault_credential"] = s.has_vault_credential;
  out["has_user_session"] = s.has_user_session;
  out["needs_email_verification"] = s.needs_email_verification;
  out["last_email"] = s.last_email;
  out["workspace_path"] = text_or_null(s.workspace_path);
  out["workspace_id"] = text_or_null(s.workspace_id);
  out["run"] = run_view_json(s.run);
  out["sandbox_mode"] = s.sandbox_mode;
  // dump can throw, for example on invalid UTF-8 in a string; the exception text becomes the
  // error.
  try {
    return out.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace orvex::client
