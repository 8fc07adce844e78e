// The OS credential vault holding the device credential, one entry per client
// id. Calls block; the core never makes them under the AppState lock.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvex::client {

// Prefix of the vault's error texts shown to the user.
inline constexpr std::string_view kVaultName = "vault";

class Vault {
 public:
  virtual ~Vault() = default;
  // The stored secret, none when there is no entry; error: the vault's text.
  virtual std::expected<std::optional<std::string>, std::string> read(const std::string& client_id) = 0;
  // Stores or replaces the secret of the entry.
  virtual std::expected<void, std::string> store(const std::string& client_id, const std::string& credential) = 0;
  // Deletes the entry; a missing entry is success.
  virtual std::expected<void, std::string> remove(const std::string& client_id) = 0;
  // True when an entry is stored for the id. A vault that can tell without
  // loading the secret overrides this; the default reads it.
  virtual std::expected<bool, std::string> contains(const std::string& client_id);
};

// True when a non-empty credential is stored for the id; a vault failure
// counts as none.
bool vault_has_credential(Vault& vault, const std::string& client_id);

// True when an entry is stored for the id, found without loading its secret
// where the vault can: for the status that the page polls. A vault failure
// counts as none.
bool vault_holds_entry(Vault& vault, const std::string& client_id);

struct VaultEmptyInput {};
using VaultStoreError = std::variant<VaultEmptyInput, std::string>;

// Refuses an empty id or credential without touching the vault.
std::expected<void, VaultStoreError> vault_store(Vault& vault, const std::string& client_id,
                                                 const std::string& credential);

// "vault: " followed by the vault's text.
std::string vault_error_text(const std::string& text);

}  // namespace orvex::client
