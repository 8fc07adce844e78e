/*
 * Finds the settings of a repository's own configuration that name a program, and builds the
 * environment overrides that undo them. The listing is parsed into GitSetting records; each key is
 * split at its first and last dot and matched against a fixed table of program settings, which
 * also gives each setting's neutral value. Keys that git reads as one value or list are grouped,
 * and for each group the overrides first give the repository's keys their neutral value and then
 * replay the user's own values in listing order. The result reaches git as GIT_CONFIG_COUNT
 * variables.
 */
#include "commands/git/git_config_guard.hpp"

#include <algorithm>
#include <array>

namespace orvex::runtime {

namespace {

// Which subsection a setting takes: none ("core.editor"), any
// ("filter.<driver>.clean"), either ("credential[.<url>].helper"), or one
// fixed name ("gpg.ssh.program").
enum class Sub { None, Any, Either, Fixed };

struct ProgramSetting {
  std::string_view section;
  Sub sub;
  std::string_view subsection;  // for Sub::Fixed
  std::string_view name;
  std::string_view neutral;
};

// program_setting takes the first matching row; no two rows share a section, name and subsection
// rule that could match the same key.
constexpr std::array<ProgramSetting, 21> kProgramSettings = {{
    {"core", Sub::None, "", "sshcommand", "ssh"},
    {"core", Sub::None, "", "askpass", ""},
    {"core", Sub::None, "", "editor", ":"},
    {"core", Sub::None, "", "alternaterefscommand", ""},
    {"sequence", Sub::None, "", "editor", ":"},
    {"gpg", Sub::None, "", "program", "gpg"},
    {"gpg", Sub::Fixed, "openpgp", "program", "gpg"},
    {"gpg", Sub::Fixed, "x509", "program", "gpgsm"},
    {"gpg", Sub::Fixed, "ssh", "program", "ssh-keygen"},
    {"gpg", Sub::Fixed, "ssh", "defaultkeycommand", ""},
    {"credential", Sub::Either, "", "helper", ""},
    {"filter", Sub::Any, "", "clean", ""},
    {"filter", Sub::Any, "", "smudge", ""},
    {"filter", Sub::Any, "", "process", ""},
    {"filter", Sub::Any, "", "required", "false"},
    {"diff", Sub::None, "", "external", ""},
    {"diff", Sub::Any, "", "command", ""},
    {"diff", Sub::Any, "", "textconv", ""},
    {"merge", Sub::Any, "", "driver", ""},
    {"remote", Sub::Any, "", "uploadpack", "git-upload-pack"},
    {"remote", Sub::Any, "", "receivepack", "git-receive-pack"},
}};

// A key split at its first and last dot, as git reads it.
struct KeyParts {
  std::string_view section;
  std::optional<std::string_view> subsection;
  std::string_view name;
};

// Example: "filter.a.b.clean" gives section "filter", subsection "a.b" and name "clean";
// "core.editor" has first and last dot at the same place, so no subsection; a key without a dot
// gives none.
std::optional<KeyParts> key_parts(std::string_view key) {
  const auto first = key.find('.');
  const auto last = key.rfind('.');
  if (first == std::string_view::npos) return std::nullopt;
  KeyParts parts{key.substr(0, first), std::nullopt, key.substr(last + 1)};
  if (last != first) parts.subsection = key.substr(first + 1, last - first - 1);
  return parts;
}

bool matches(const ProgramSetting& setting, const KeyParts& parts) {
  if (setting.section != parts.section || setting.name != parts.name) return false;
  switch (setting.sub) {
    // None takes only a plain key; Any needs a subsection; Either takes both "credential.helper"
    // and "credential.<url>.helper"; Fixed compares the subsection text.
    case Sub::None: return !parts.subsection;
    case Sub::Any: return parts.subsection.has_value();
    case Sub::Either: return true;
    case Sub::Fixed: return parts.subsection == setting.subsection;
  }
  // Reached only for a value outside the enum.
  return false;
}

const ProgramSetting* program_setting(std::string_view key) {
  const auto parts = key_parts(key);
  if (!parts) return nullptr;
  for (const ProgramSetting& setting : kProgramSettings)
    if (matches(setting, *parts)) return &setting;
  return nullptr;
}

// Settings that git reads into one value or list: gpg.program is another
// name of gpg.openpgp.program, and all credential helpers fill one list.
std::string setting_group(std::string_view key) {
  if (key == "gpg.program") return "gpg.openpgp.program";
  const auto parts = key_parts(key);
  // Every credential helper key, with or without a URL, falls into the single group
  // "credential.helper".
  if (parts && parts->section == "credential" && parts->name == "helper") return "credential.helper";
  return std::string(key);
}

bool repository_scope(std::string_view scope) { return scope == "local" || scope == "worktree"; }
bool user_scope(std::string_view scope) { return scope == "system" || scope == "global"; }

// The repository's program keys, grouped, both in the order first found.
struct RepositoryKeys {
  std::vector<std::string> groups;
  std::vector<std::pair<std::string, std::string>> keys;  // group, key
};

RepositoryKeys repository_keys(const std::vector<GitSetting>& settings) {
  RepositoryKeys found;
  for (const GitSetting& setting : settings) {
    // Only program keys of the local and worktree scopes form groups; user-scope values are picked
    // up later by group.
    if (!repository_scope(setting.scope) || !program_setting(setting.key)) continue;
    std::string group = setting_group(setting.key);
    if (std::find(found.groups.begin(), found.groups.end(), group) == found.groups.end())
      found.groups.push_back(group);
    std::pair<std::string, std::string> entry{std::move(group), setting.key};
    // A key set several times in the repository still gets one override.
    if (std::find(found.keys.begin(), found.keys.end(), entry) == found.keys.end())
      found.keys.push_back(std::move(entry));
  }
  return found;
}

}  // namespace

std::vector<std::string> config_listing_args() { return {"config", "--list", "--show-scope", "-z"}; }

std::vector<GitSetting> parse_config_listing(std::string_view text) {
  std::vector<GitSetting> settings;
  while (true) {
    const auto scope_end = text.find('\0');
    if (scope_end == std::string_view::npos) break;
    const auto entry_end = text.find('\0', scope_end + 1);
    if (entry_end == std::string_view::npos) break;
    const std::string_view entry = text.substr(scope_end + 1, entry_end - scope_end - 1);
    const auto newline = entry.find('\n');
    // Each entry is the scope, a NUL, then key, newline and value, and a NUL:
    // "local\0core.editor\nx\0" gives {"local", "core.editor", "x"}; a key without a newline keeps
    // an empty value.
    GitSetting setting{std::string(text.substr(0, scope_end)), std::string(entry.substr(0, newline)), ""};
    if (newline != std::string_view::npos) setting.value = entry.substr(newline + 1);
    settings.push_back(std::move(setting));
    // Dropping through the second NUL puts the next scope at offset 0.
    text.remove_prefix(entry_end + 1);
  }
  return settings;
}

std::optional<std::string_view> program_setting_neutral(std::string_view key) {
  const ProgramSetting* setting = program_setting(key);
  if (!setting) return std::nullopt;
  return setting->neutral;
}

std::vector<GitOverride> repository_program_overrides(const std::vector<GitSetting>& settings) {
  const RepositoryKeys found = repository_keys(settings);
  std::vector<GitOverride> overrides;
  // Example: local credential.helper "a" and global credential.helper "b" give
  // ("credential.helper", "") then ("credential.helper", "b"); a local gpg.program gets its
  // neutral value in group "gpg.openpgp.program", followed by any user value of either key.
  for (const std::string& group : found.groups) {
    for (const auto& [key_group, key] : found.keys)
      if (key_group == group) overrides.emplace_back(key, program_setting(key)->neutral);
    for (const GitSetting& setting : settings)
      if (user_scope(setting.scope) && setting_group(setting.key) == group)
        overrides.emplace_back(setting.key, setting.value);
  }
  return overrides;
}

void add_config_overrides(ChildEnv& env, const std::vector<GitOverride>& overrides) {
  if (overrides.empty()) return;
  // Two overrides give COUNT "2", then KEY_0/VALUE_0 and KEY_1/VALUE_1, numbered from 0 in list
  // order.
  env["GIT_CONFIG_COUNT"] = std::to_string(overrides.size());
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    env["GIT_CONFIG_KEY_" + std::to_string(i)] = overrides[i].first;
    env["GIT_CONFIG_VALUE_" + std::to_string(i)] = overrides[i].second;
  }
}

}  // namespace orvex::runtime
