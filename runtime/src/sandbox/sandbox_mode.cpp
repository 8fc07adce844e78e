/*
 * Turns a mode text, given directly or read from ORVEX_SANDBOX, into an OS or software
 * SandboxConfig. OS mode is the fallback when the variable is unset or blank.
 */
#include "sandbox/sandbox_mode.hpp"

#include <cstdlib>

#include "messages/runtime_messages.hpp"
#include "text/unicode.hpp"

using orvex::protocol::Result;
using orvex::protocol::invalid_request;

namespace orvex::runtime {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters are lowered and other characters stay as they are, so a non-ASCII
    // spelling never matches a mode.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

Result<SandboxConfig> parse_sandbox_mode(std::string_view text) {
  const std::string value = ascii_lower(text::trim_unicode_white_space(text));
  if (value == "os" || value == "osenforced" || value == "os-enforced") return SandboxConfig::os();
  if (value == "software" || value == "softwareonly" || value == "software-only")
    return SandboxConfig::software();
  return fail(invalid_request("invalid_sandbox_mode", messages::invalid_sandbox_mode(value)));
}

Result<SandboxConfig> sandbox_config(std::optional<std::string_view> value, EnvLookup env) {
  // An explicit value is never defaulted: a blank one trims to empty and fails as
  // invalid_sandbox_mode, unlike a blank variable.
  if (value) return parse_sandbox_mode(*value);
  const std::optional<std::string> raw = lookup_env(env, "ORVEX_SANDBOX");
  if (!raw) return SandboxConfig::os();
  // The UTF-8 check comes before the blank check, so invalid bytes fail with invalid_sandbox_env
  // even when the rest of the text is blank.
  if (!text::is_valid_utf8(*raw))
    return fail(invalid_request("invalid_sandbox_env", std::string(messages::kSandboxEnvNotUtf8)));
  if (text::trim_unicode_white_space(*raw).empty()) return SandboxConfig::os();
  return parse_sandbox_mode(*raw);
}

std::optional<std::string> lookup_env(EnvLookup lookup, const char* name) {
  if (lookup != nullptr) return lookup(name);
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace orvex::runtime
