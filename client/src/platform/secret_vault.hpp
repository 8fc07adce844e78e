// The device credential vault on the desktop's Secret Service (libsecret):
// one entry per client id in the default collection, found by its target
// name alone ("client_credential:<id>.ai.brel.client"). There is no plain
// file fallback: without a session bus or a Secret Service provider every
// call fails with "Couldn't access platform secure storage: …"; any other
// failure reads "Platform secure storage failure: …". Names and the secret
// keep the size limits of the vault the entries were designed for; a longer
// value is refused before anything is written. Secrets are never logged and
// are wiped from the buffers this code owns once used.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ports/vault.hpp"

namespace orvex::client::platform {

inline constexpr std::string_view kVaultService = "ai.brel.client";
inline constexpr std::string_view kVaultAccountPrefix = "client_credential:";

// Limits in UTF-16 code units (the secret: in bytes of its UTF-16 form).
inline constexpr std::size_t kMaxVaultUserName = 513;
inline constexpr std::size_t kMaxVaultTargetName = 32767;
inline constexpr std::size_t kMaxVaultSecretBytes = 2560;

// "client_credential:<id>.ai.brel.client"
std::string vault_target_name(std::string_view client_id);

class SecretServiceVault : public Vault {
 public:
  std::expected<std::optional<std::string>, std::string> read(const std::string& client_id) override;
  std::expected<void, std::string> store(const std::string& client_id, const std::string& credential) override;
  std::expected<void, std::string> remove(const std::string& client_id) override;
  // Searches the entry's object path without loading its secret: the status
  // asks this every poll, and each secret libsecret loads costs memory it
  // does not give back. An entry holding an empty secret counts as present.
  std::expected<bool, std::string> contains(const std::string& client_id) override;
};

}  // namespace orvex::client::platform
