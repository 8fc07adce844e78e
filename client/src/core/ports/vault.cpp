#include "ports/vault.hpp"

namespace orvex::client {

bool vault_has_credential(Vault& vault, const std::string& client_id) {
  auto secret = vault.read(client_id);
  return secret && *secret && !(*secret)->empty();
}

std::expected<void, VaultStoreError> vault_store(Vault& vault, const std::string& client_id,
                                                 const std::string& credential) {
  if (client_id.empty() || credential.empty()) return std::unexpected(VaultEmptyInput{});
  if (auto stored = vault.store(client_id, credential); !stored) return std::unexpected(stored.error());
  return {};
}

std::string vault_error_text(const std::string& text) { return std::string(kVaultName) + ": " + text; }

}  // namespace orvex::client
