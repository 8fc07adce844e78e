/*
 * Builds a child's environment from the allow-listed variables of the runtime's own environment.
 * Valid, non-denied request entries are added on top and replace inherited values. Denial ignores
 * ASCII case, both for exact names and for prefixes.
 */
#include "commands/command_support/child_env.hpp"

#include <algorithm>
#include <cstdlib>

#include "text/unicode.hpp"

namespace orvex::runtime {

bool env_entry_valid(std::string_view name, std::string_view value) {
  // The two-character view is needed because a plain literal would end at the NUL and never test
  // for it.
  return !name.empty() && name.find_first_of(std::string_view("=\0", 2)) == std::string_view::npos &&
         value.find('\0') == std::string_view::npos;
}

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

bool env_name_denied(std::string_view name) {
  const auto same = [&](std::string_view denied) { return equal_ignoring_case(name, denied); };
  const auto family = [&](std::string_view prefix) {
    // Matches "ld_preload" or "Git_Dir" through the prefixes "LD_" and "GIT_".
    return name.size() >= prefix.size() && equal_ignoring_case(name.substr(0, prefix.size()), prefix);
  };
  return std::any_of(kEnvDenylist.begin(), kEnvDenylist.end(), same) ||
         std::any_of(kEnvDeniedPrefixes.begin(), kEnvDeniedPrefixes.end(), family);
}

ChildEnv inherited_env(EnvLookup lookup) {
  ChildEnv env;
  for (std::string_view name : kEnvAllowlist) {
    const std::string key(name);
    // Falls back to getenv when no lookup is given. The key is copied so that c_str() gives a
    // NUL-terminated name.
    std::optional<std::string> value = (lookup ? lookup : process_env)(key.c_str());
    // Unset values and values that are not UTF-8 are skipped, not repaired.
    if (value && text::is_valid_utf8(*value)) env.insert_or_assign(key, std::move(*value));
  }
  return env;
}

ChildEnv child_env(const ChildEnv& request, EnvLookup lookup) {
  ChildEnv env = inherited_env(lookup);
  for (const auto& [name, value] : request) {
    // Dropped entries raise no error, so a request cannot set "path" in any spelling of its case.
    if (!env_entry_valid(name, value) || env_name_denied(name)) continue;
    env.insert_or_assign(name, value);
  }
  return env;
}

}  // namespace orvex::runtime
