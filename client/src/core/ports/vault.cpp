/*
 * Helpers over the Vault port: the default contains reads the whole secret, the two boolean checks
 * fold vault failures into false, and vault_store refuses empty input before calling store.
 */
#include "ports/vault.hpp"

namespace orvex::client {

std::expected<bool, std::string> Vault::contains(const std::string& client_id) {
  auto secret = read(client_id);
  if (!secret) return std::unexpected(secret.error());
  // An entry whose stored secret is empty counts as absent.
  return *secret && !(*secret)->empty();
}

bool vault_has_credential(Vault& vault, const std::string& client_id) {
  auto secret = vault.read(client_id);
  return secret && *secret && !(*secret)->empty();
}

bool vault_holds_entry(Vault& vault, const std::string& client_id) {
  auto found = vault.contains(client_id);
  return found && *found;
}

std::expected<void, VaultStoreError> vault_store(Vault& vault, const std::string& client_id,
                                                 const std::string& credential) {
  // Empty input gives VaultEmptyInput; a vault failure passes its text through as the string
  // alternative.
  if (client_id.empty() || credential.empty()) return std::unexpected(VaultEmptyInput{});
  if (auto stored = vault.store(client_id, credential); !stored) return std::unexpected(stored.error());
  return {};
}

std::string vault_error_text(const std::string& text) { return std::string(kVaultName) + ": " + text; }

}  // namespace orvex::client
