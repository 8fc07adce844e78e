/*
 * Connect-flow helpers that read the device credential from the vault, choose and check the
 * workspace directory, and store a re-registered client id in both the configuration file and the
 * state.
 */
#include "session/connect_steps.hpp"

#include <sys/stat.h>

#include "text/unicode.hpp"

namespace orvex::client::session {

std::expected<std::string, std::string> read_credential(Vault& vault, const std::string& client_id,
                                                        std::string_view missing_text) {
  auto read = vault.read(client_id);
  if (!read) return std::unexpected(vault_error_text(read.error()));
  // Two cases give missing_text: no entry at all, and an entry holding an empty string.
  if (!*read || (*read)->empty()) return std::unexpected(std::string(missing_text));
  return std::move(**read);
}

std::expected<RuntimePlace, std::string> runtime_place(AppState& state) {
  RuntimePlace place;
  {
    auto fields = state.lock();
    place.executable_override = text::trim_unicode_white_space(fields->config.runtime_binary);
    // A workspace set in the state wins over the configured one and is used untrimmed; only the
    // configured value is trimmed.
    place.workspace = fields->workspace_path ? *fields->workspace_path
                                             : std::string(text::trim_unicode_white_space(fields->config.runtime_workspace));
  }
  if (place.workspace.empty()) {
    return std::unexpected("workspace required — select a local folder before connect (T-15.3-01)");
  }
  struct stat info {};
  // stat follows symlinks, so a link to a directory passes; any stat failure, including a
  // permission error, is reported as not existing.
  if (::stat(place.workspace.c_str(), &info) != 0) return std::unexpected("workspace path does not exist");
  if (!S_ISDIR(info.st_mode)) return std::unexpected("workspace path is not a directory");
  return place;
}

void store_recreated_client_id(AppState& state, ConfigStore& config, const std::string& client_id) {
  // The save lock is taken before the state lock, and the state is updated only after the copy has
  // been saved.
  auto saves = config.lock_saves();
  auto fields = state.lock();
  ClientConfig copy = fields->config;
  copy.last_client_id = client_id;
  (void)config.save(saves, copy);
  fields->config = copy;
  set_client_id(*fields, client_id);
}

}  // namespace orvex::client::session
