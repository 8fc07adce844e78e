/*
 * Converts the six-setting record to and from JSON text. Reading and writing go through one key
 * table and a field-pointer table in the same order, so index i ties a key to its field. Reading
 * accepts an object whose first two keys are required, or a positional array of two to six
 * strings. Writing always yields an object in table order and fails when any value is not valid
 * UTF-8.
 */
#include "config/client_config.hpp"

#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "protocol/json_reader.hpp"
#include "text/unicode.hpp"

namespace orvex::client {
namespace {

using Ordered = nlohmann::ordered_json;

// Nesting allowed inside skipped values; deeper files load as the defaults.
constexpr std::size_t kMaxDepth = 64;

// The order here must match fields(); positions in an array file and the first two required keys
// depend on it.
constexpr std::array<std::string_view, 6> kKeys = {
    "server_base_url", "env_label", "runtime_workspace", "runtime_binary", "last_client_id", "last_email"};

std::array<std::string*, 6> fields(ClientConfig& c) {
  return {&c.server_base_url, &c.env_label, &c.runtime_workspace,
          &c.runtime_binary,  &c.last_client_id, &c.last_email};
}

std::array<const std::string*, 6> fields(const ClientConfig& c) {
  return {&c.server_base_url, &c.env_label, &c.runtime_workspace,
          &c.runtime_binary,  &c.last_client_id, &c.last_email};
}

// The parser keeps the last of duplicate keys, so the top level is read once
// more for its key names alone.
bool has_duplicate_known_key(std::string_view text) {
  std::set<std::string> seen;
  bool duplicate = false;
  try {
    auto discarded = nlohmann::json::parse(text, [&](int depth, nlohmann::json::parse_event_t event,
                                                     nlohmann::json& parsed) {
      // Depth 1 is the top-level object, so a nested key with a known name never counts; insert's
      // second member is false on the second sighting.
      if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed.is_string()) {
        const auto& key = parsed.get_ref<const std::string&>();
        for (auto known : kKeys) {
          if (key == known && !seen.insert(key).second) duplicate = true;
        }
      }
      // Nothing is kept but the keys above.
      return event == nlohmann::json::parse_event_t::key;
    });
    (void)discarded;
  } catch (const nlohmann::json::exception&) {
    // Text this parse rejects is reported as a duplicate, so parse_client_config refuses it.
    return true;
  }
  return duplicate;
}

std::optional<ClientConfig> from_object(const nlohmann::json& object) {
  ClientConfig config;
  auto slots = fields(config);
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto it = object.find(std::string(kKeys[i]));
    if (it == object.end()) {
      if (i < 2) return std::nullopt;
      continue;
    }
    if (!it->is_string()) return std::nullopt;
    *slots[i] = it->get<std::string>();
  }
  return config;
}

std::optional<ClientConfig> from_array(const nlohmann::json& array) {
  if (array.size() < 2 || array.size() > kKeys.size()) return std::nullopt;
  ClientConfig config;
  auto slots = fields(config);
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (!array[i].is_string()) return std::nullopt;
    *slots[i] = array[i].get<std::string>();
  }
  return config;
}

std::optional<Ordered> to_ordered(const ClientConfig& config) {
  Ordered out = Ordered::object();
  auto slots = fields(config);
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (!text::is_valid_utf8(*slots[i])) return std::nullopt;
    // ordered_json keeps insertion order, giving the file its declaration-order keys.
    out[std::string(kKeys[i])] = *slots[i];
  }
  return out;
}

}  // namespace

ClientConfig default_client_config() {
  ClientConfig config;
  // The other four fields stay empty.
  config.server_base_url = kDefaultServerBaseUrl;
  config.env_label = kDefaultEnvLabel;
  return config;
}

std::optional<ClientConfig> parse_client_config(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  auto value = protocol::read_json(text, kMaxDepth);
  if (!value) return std::nullopt;
  // An array has no keys, so the duplicate check applies only to objects.
  if (value->is_array()) return from_array(*value);
  if (!value->is_object() || has_duplicate_known_key(text)) return std::nullopt;
  return from_object(*value);
}

std::optional<std::string> render_client_config(const ClientConfig& config) {
  auto ordered = to_ordered(config);
  if (!ordered) return std::nullopt;
  // Indent of two spaces; dump adds no trailing line break.
  return ordered->dump(2);
}

std::optional<std::string> client_config_json(const ClientConfig& config) {
  auto ordered = to_ordered(config);
  if (!ordered) return std::nullopt;
  return ordered->dump();
}

bool config_secret_guard(const ClientConfig& config) {
  static constexpr std::array<std::string_view, 7> kSecretKeys = {
      "client_credential", "access_token", "password", "openai_api_key",
      "PROVIDER_SECRET", "USER_SESSION", "CLIENT_CREDENTIAL"};
  // The record is built exactly as it would be written; an unrenderable record is refused as well.
  auto ordered = to_ordered(config);
  if (!ordered || !ordered->is_object()) return false;
  for (auto key : kSecretKeys) {
    if (ordered->contains(std::string(key))) return false;
  }
  return true;
}

}  // namespace orvex::client
