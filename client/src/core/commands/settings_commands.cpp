/*
 * UI commands that read or change the saved settings and the credential held in the OS vault; each
 * successful one answers with a fresh status snapshot. Writers of the record take the config save
 * lock before the AppState lock and keep it until the state holds the record, so two overlapping
 * saves cannot interleave. A failed vault or file step rejects before the state changes, except
 * when clearing, where the file's save result is ignored.
 */
#include "commands/answers.hpp"
#include "commands/commands.hpp"
#include "config/server_url.hpp"
#include "text/unicode.hpp"

namespace orvex::client::commands {
namespace {

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_white_space(text)); }

// The id whose vault entry is deleted: the client id in use, else the
// remembered one.
std::optional<std::string> credential_owner(AppState& state) {
  // Example: client_id unset and last_client_id "  abc " gives "abc"; a value of only white space
  // gives none, so no vault entry is removed.
  auto locked = state.lock();
  if (locked->client_id) return locked->client_id;
  auto remembered = trimmed(locked->config.last_client_id);
  return remembered.empty() ? std::nullopt : std::optional(remembered);
}

}  // namespace

UiAnswer get_status(ClientCore& core, const Args&) { return answer_snapshot(core); }

UiAnswer get_config(ClientCore& core, const Args&) {
  // The state lock is a temporary here, released before the JSON is built.
  auto config = core.state.lock()->config;
  auto json = client_config_json(config);
  if (!json) return reject("json: invalid UTF-8 in a value");
  return *json;
}

UiAnswer save_preferences(ClientCore& core, const Args& args) {
  // Held through validation, the file write and the store into the state, so the state never holds
  // a record other than the one last written.
  auto saves = core.config.lock_saves();
  ClientConfig copy = core.state.lock()->config;
  copy.server_base_url = trimmed(args.text(0));
  copy.env_label = trimmed(args.text(1));
  // Checks run in order: the record must be renderable, then the URL allowed, then the file
  // written; the state is updated only after all three pass.
  if (!config_secret_guard(copy)) return reject("invalid config");
  if (auto allowed = check_server_url(copy.server_base_url); !allowed) return reject(allowed.error());
  if (auto saved = core.config.save(saves, copy); !saved) return reject(config_save_error_text(saved.error()));
  {
    auto state = core.state.lock();
    state->config = copy;
    // An empty URL passes check_server_url, so it is saved, and the status then asks for a URL.
    if (copy.server_base_url.empty()) set_status(*state, Phase::Idle, false, std::nullopt, "server URL required");
  }
  saves.unlock();
  return answer_snapshot(core);
}

UiAnswer import_credential(ClientCore& core, const Args& args) {
  const auto id = trimmed(args.text(0));
  const auto credential = trimmed(args.text(1));
  // An empty id is refused before the vault is touched. An empty credential is refused by the
  // vault itself, which reports VaultEmptyInput and gets the same text.
  if (id.empty()) return reject("empty credential");
  if (auto stored = vault_store(core.vault, id, credential); !stored) {
    if (std::holds_alternative<VaultEmptyInput>(stored.error())) return reject("empty credential");
    return reject(vault_error_text(std::get<std::string>(stored.error())));
  }
  {
    auto state = core.state.lock();
    set_client_id(*state, id);
    // The new identity invalidates any token and pending e-mail verification from the previous
    // one.
    state->session_token.reset();
    state->needs_email_verification = false;
    set_status(*state, Phase::Idle, false, std::nullopt, "credential imported to OS vault — connect when ready");
  }
  return answer_snapshot(core);
}

UiAnswer clear_vault_credential(ClientCore& core, const Args&) {
  if (auto id = credential_owner(core.state)) {
    // A failed removal rejects before any state changes; with no owner id the vault is skipped and
    // only the state is reset.
    if (auto removed = core.vault.remove(*id); !removed) return reject(vault_error_text(removed.error()));
  }
  {
    auto saves = core.config.lock_saves();
    auto state = core.state.lock();
    mark_disconnected(*state);
    state->session_token.reset();
    state->needs_email_verification = false;
    state->client_id.reset();
    state->config.last_client_id.clear();
    (void)core.config.save(saves, state->config);
    set_status(*state, Phase::Idle, false, std::nullopt, "hesap çıkarıldı");
  }
  return answer_snapshot(core);
}

}  // namespace orvex::client::commands
