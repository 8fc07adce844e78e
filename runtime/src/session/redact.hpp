// Redaction of parameters and free texts before they reach the audit log, so
// that secrets and file contents are never written to disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json.hpp"

namespace orvex::runtime {

inline constexpr std::string_view kRedacted = "<redacted>";

// The API-key prefix of the AI provider and the personal-access-token prefix of
// the code host, with the shortest body that counts as a token.
inline constexpr std::string_view kProviderKeyPrefix = "sk-";
inline constexpr std::size_t kProviderKeyMinBody = 10;
inline constexpr std::string_view kCodeHostTokenPrefix = "ghp_";
inline constexpr std::size_t kCodeHostTokenMinBody = 20;

// The key names of `params` in the object's order; empty for a non-object.
std::vector<std::string> param_keys(const protocol::Json& params);

// A copy of `params` with every value that may hold a secret or file contents
// replaced by "<redacted>"; always an object.
protocol::Json param_summary(const protocol::Json& params);

// True when a parameter's value must not be logged (ASCII case ignored).
bool is_sensitive_key(std::string_view name);

// `text` with credentials replaced by "<redacted>": the user information of
// URLs, authorization schemes, "key=value" credentials and vendor tokens.
std::string redact_text(std::string_view text);

// Replaces every `prefix` (ASCII case ignored) that starts a word and is followed
// by at least `min_body` ASCII letters and digits, together with that body.
std::string redact_token_prefixes(std::string_view text, std::string_view prefix,
                                  std::size_t min_body);

}  // namespace orvex::runtime
