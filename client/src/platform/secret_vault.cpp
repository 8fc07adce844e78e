/*
 * Stores, reads, removes and checks device credentials in the Secret Service through libsecret's
 * synchronous calls. Each call first turns the client id into a target name with entry_target,
 * which enforces the NUL and length rules. It then builds a one-attribute table from that name
 * under a fixed schema. Failures become text that tells an unreachable store from one that failed
 * inside. contains works on object paths, so no secret is loaded.
 */
#include "platform/secret_vault.hpp"

// The search for object paths alone is in libsecret's unstable part.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <memory>

#include "platform/secret_wipe.hpp"
#include "text/unicode.hpp"

namespace orvex::client::platform {
namespace {

const SecretSchema* schema() {
  // The single string attribute "target" is the whole lookup key; the entry with the null name
  // ends the attribute list, and the remaining fields are reserved zeros.
  static const SecretSchema kSchema = {
      "ai.brel.client.Credential",
      SECRET_SCHEMA_NONE,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct TableFree {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretFree {
  void operator()(gchar* secret) const { secret_password_free(secret); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct PathsFree {
  void operator()(gchar** paths) const { g_strfreev(paths); }
};
using Error = std::unique_ptr<GError, ErrorFree>;
using Service = std::unique_ptr<SecretService, ObjectUnref>;
using Paths = std::unique_ptr<gchar*, PathsFree>;
using Attributes = std::unique_ptr<GHashTable, TableFree>;
using SecretText = std::unique_ptr<gchar, SecretFree>;

// UTF-16 code units of a UTF-8 text (ill-formed bytes count one each).
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto length = text::utf8_sequence_length(text, at);
    // A four-byte sequence lies outside the basic plane and takes a surrogate pair: "é€😀" counts 1
    // + 1 + 2 = 4 units.
    units += length == 4 ? 2 : 1;
    // A zero length marks an ill-formed byte, which is skipped alone so the loop always advances.
    at += length == 0 ? 1 : length;
  }
  return units;
}

std::string too_long(std::string_view attribute, std::size_t limit) {
  return "Attribute '" + std::string(attribute) + "' is longer than platform limit of " + std::to_string(limit) + " chars";
}

// The entry's target name after the name checks of the original vault.
std::expected<std::string, std::string> entry_target(std::string_view client_id) {
  // A NUL would cut the name short once it reaches libsecret as a C string.
  if (client_id.find('\0') != std::string_view::npos) {
    return std::unexpected("Platform secure storage failure: the client id holds a NUL character");
  }
  const std::string account = std::string(kVaultAccountPrefix) + std::string(client_id);
  // The prefix is 18 characters, so an ASCII id longer than 495 characters exceeds the 513-unit
  // user limit.
  if (utf16_length(account) > kMaxVaultUserName) return std::unexpected(too_long("user", kMaxVaultUserName));
  auto target = vault_target_name(client_id);
  if (utf16_length(target) > kMaxVaultTargetName) return std::unexpected(too_long("target", kMaxVaultTargetName));
  return target;
}

Attributes attributes_of(const std::string& target) {
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  // The table stores pointers into target, not copies, so the string must outlive the table; each
  // caller declares target first, so it is destroyed last.
  g_hash_table_insert(table.get(), const_cast<char*>("target"), const_cast<char*>(target.c_str()));
  return table;
}

// No bus, no provider of the service, no connection: the store is out of
// reach. Anything else went wrong inside it.
bool unreachable(const GError& error) {
  // Any GIO error is taken to mean the store is out of reach.
  if (error.domain == G_IO_ERROR) return true;
  if (error.domain != G_DBUS_ERROR) return false;
  switch (error.code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_FILE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

std::string failure_text(const Error& error) {
  // A null error, from a store call that returned false without one, still yields a message.
  const std::string message = error && error->message ? error->message : "unknown error";
  if (error && unreachable(*error)) return "Couldn't access platform secure storage: " + message;
  return "Platform secure storage failure: " + message;
}

}  // namespace

std::string vault_target_name(std::string_view client_id) {
  return std::string(kVaultAccountPrefix) + std::string(client_id) + "." + std::string(kVaultService);
}

std::expected<std::optional<std::string>, std::string> SecretServiceVault::read(const std::string& client_id) {
  auto target = entry_target(client_id);
  if (!target) return std::unexpected(target.error());
  auto attributes = attributes_of(*target);
  GError* raw_error = nullptr;
  // The nonpageable lookup returns the secret in memory libsecret keeps from being swapped out.
  // SecretText frees it with secret_password_free, which clears it first.
  SecretText secret(secret_password_lookupv_nonpageable_sync(schema(), attributes.get(), nullptr, &raw_error));
  Error error(raw_error);
  if (error) return std::unexpected(failure_text(error));
  // A lookup with no match gives null without an error; an empty secret is treated the same way,
  // as no credential.
  if (!secret || *secret == '\0') return std::optional<std::string>();
  // A stored secret that is not valid UTF-8 is an error, not an absent entry.
  if (!text::is_valid_utf8(secret.get())) return std::unexpected("Data is not UTF-8 encoded");
  return std::optional<std::string>(secret.get());
}

std::expected<void, std::string> SecretServiceVault::store(const std::string& client_id, const std::string& credential) {
  auto target = entry_target(client_id);
  if (!target) return std::unexpected(target.error());
  // The bound is on UTF-16 bytes: 1280 units fit exactly in 2560 bytes, while 1281 units (2562
  // bytes) are refused.
  if (utf16_length(credential) * 2 > kMaxVaultSecretBytes) {
    return std::unexpected(too_long("password encoded as UTF-16", kMaxVaultSecretBytes));
  }
  // The credential is handed to libsecret as a C string, so a NUL would silently truncate it.
  if (credential.find('\0') != std::string::npos) {
    return std::unexpected("Platform secure storage failure: the secret holds a NUL character");
  }
  auto attributes = attributes_of(*target);
  // The label is only what a keyring viewer shows; lookups use the target attribute alone.
  const std::string label = std::string(kVaultService) + " " + std::string(kVaultAccountPrefix) + client_id;
  GError* raw_error = nullptr;
  const bool stored = secret_password_storev_sync(schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                  credential.c_str(), nullptr, &raw_error);
  Error error(raw_error);
  // Both are checked: a false return without an error still fails, with the generic message.
  if (!stored || error) return std::unexpected(failure_text(error));
  return {};
}

std::expected<void, std::string> SecretServiceVault::remove(const std::string& client_id) {
  auto target = entry_target(client_id);
  if (!target) return std::unexpected(target.error());
  auto attributes = attributes_of(*target);
  GError* raw_error = nullptr;
  // The return value is ignored. It is false when nothing matched, so removing an absent entry
  // succeeds, and only an error fails the call.
  secret_password_clearv_sync(schema(), attributes.get(), nullptr, &raw_error);
  Error error(raw_error);
  if (error) return std::unexpected(failure_text(error));
  return {};
}

std::expected<bool, std::string> SecretServiceVault::contains(const std::string& client_id) {
  auto target = entry_target(client_id);
  if (!target) return std::unexpected(target.error());
  GError* raw_error = nullptr;
  // Connects to the service without opening a session or loading collections, which is enough for
  // a path search.
  Service service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error));
  Error error(raw_error);
  if (!service) return std::unexpected(failure_text(error));
  auto attributes = attributes_of(*target);
  gchar** raw_unlocked = nullptr;
  gchar** raw_locked = nullptr;
  // Matches come back split into unlocked and locked path lists, each a null-terminated array
  // owned by the caller.
  const bool searched = secret_service_search_for_dbus_paths_sync(service.get(), schema(), attributes.get(), nullptr,
                                                                  &raw_unlocked, &raw_locked, &raw_error);
  Paths unlocked(raw_unlocked);
  Paths locked(raw_locked);
  error.reset(raw_error);
  if (!searched || error) return std::unexpected(failure_text(error));
  // The entry is present when either list has a first element, so a locked entry counts even
  // though its secret could not be read without unlocking.
  return (unlocked && *unlocked) || (locked && *locked);
}

}  // namespace orvex::client::platform
