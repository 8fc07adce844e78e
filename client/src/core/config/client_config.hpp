// The six settings kept between runs in client-config.json: the record, its
// defaults, reading a file's text into it and writing it back out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex::client {

// The service's API base URL when no configuration file says otherwise.
inline constexpr std::string_view kDefaultServerBaseUrl = "https://api.orvex.dev";
inline constexpr std::string_view kDefaultEnvLabel = "prod";

struct ClientConfig {
  std::string server_base_url;
  std::string env_label;
  std::string runtime_workspace;
  std::string runtime_binary;
  std::string last_client_id;
  std::string last_email;

  bool operator==(const ClientConfig&) const = default;
};

ClientConfig default_client_config();

// The record in a file's text, or none when the text is not a valid file:
// not UTF-8, a byte-order mark, trailing text, neither object nor array, a
// known key twice or not holding a string, a missing required field, an
// array of more than six elements. Values are taken unchanged.
std::optional<ClientConfig> parse_client_config(std::string_view text);

// The file's text: indented JSON, the six keys in declaration order, no line
// break after the closing brace. None when a value is not valid UTF-8.
std::optional<std::string> render_client_config(const ClientConfig& config);

// The record as a compact JSON object in declaration order (the answer of
// get_config); none when a value is not valid UTF-8.
std::optional<std::string> client_config_json(const ClientConfig& config);

// False when the record would carry a secret-looking key into the file.
bool config_secret_guard(const ClientConfig& config);

}  // namespace orvex::client
