// The workspace policy file `.orvex/policy.toml`: per-category decisions and
// the ask timeout laid over the session's permission defaults, plus the
// categories granted for the workspace. Read once at start; never written.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/permission_types.hpp"
#include "protocol/runtime_error.hpp"
#include "session/session_settings.hpp"

namespace orvex::runtime {

// The policy file below the workspace root.
inline constexpr const char* kPolicyFileRelativePath = ".orvex/policy.toml";

// The `permissions` table. Decision texts are kept as written and checked
// only when the section is applied.
struct PermissionsSection {
  std::optional<std::string> fs_read;
  std::optional<std::string> fs_write;
  std::optional<std::string> fs_delete;
  std::optional<std::string> exec;
  std::optional<std::string> process;
  std::optional<std::string> git_read;
  std::optional<std::string> git_write;
  std::optional<std::string> net;
  std::optional<std::uint64_t> ask_timeout_secs;

  bool operator==(const PermissionsSection&) const = default;
};

// The `workspace_grants` table: category wire names, checked when loaded.
struct WorkspaceGrantsSection {
  std::vector<std::string> permissions;

  bool operator==(const WorkspaceGrantsSection&) const = default;
};

struct PolicyFile {
  std::uint32_t version = 1;
  PermissionsSection permissions;
  WorkspaceGrantsSection workspace_grants;

  bool operator==(const PolicyFile&) const = default;
};

// What loading gives the permission manager: the effective settings and the
// granted categories in file order, duplicates kept.
struct LoadedPolicy {
  PermissionDefaults settings;
  std::vector<protocol::PermissionCategory> grants;
};

// A decision key of `permissions` (underscore form), its field and category.
struct DecisionKey {
  std::string_view key;
  std::optional<std::string> PermissionsSection::*field;
  protocol::PermissionCategory category;
};

// In category order, which is also the order the decisions are checked in.
inline constexpr std::array<DecisionKey, protocol::kPermissionCategoryCount> kDecisionKeys = {{
    {"fs_read", &PermissionsSection::fs_read, protocol::PermissionCategory::FsRead},
    {"fs_write", &PermissionsSection::fs_write, protocol::PermissionCategory::FsWrite},
    {"fs_delete", &PermissionsSection::fs_delete, protocol::PermissionCategory::FsDelete},
    {"exec", &PermissionsSection::exec, protocol::PermissionCategory::Exec},
    {"process", &PermissionsSection::process, protocol::PermissionCategory::Process},
    {"git_read", &PermissionsSection::git_read, protocol::PermissionCategory::GitRead},
    {"git_write", &PermissionsSection::git_write, protocol::PermissionCategory::GitWrite},
    {"net", &PermissionsSection::net, protocol::PermissionCategory::Net},
}};

// Reads the policy of the workspace whose canonical root is `root` and lays
// it over `defaults`. A missing file gives the defaults and no grants.
protocol::Result<LoadedPolicy> load_policy(const std::filesystem::path& root,
                                 const PermissionDefaults& defaults);

// Reads `.orvex/policy.toml` relative to the root folder, refusing a link or
// anything but a regular file in its place. Nothing when the file or the
// folder `.orvex` does not exist.
protocol::Result<std::optional<PolicyFile>> read_policy(const std::filesystem::path& root);

// The file's bytes to a policy value: UTF-8 check, an optional byte-order
// mark, TOML syntax and schema, then the version. Pure.
protocol::Result<PolicyFile> parse_policy_text(std::string_view bytes);

// Steps after reading: the decisions and timeout over `defaults`, then the
// grant names in file order. The first failure is returned.
protocol::Result<LoadedPolicy> apply_policy_file(const PolicyFile& file, const PermissionDefaults& defaults);

protocol::Result<PermissionDefaults> apply_permissions_section(const PermissionsSection& section,
                                                     const PermissionDefaults& defaults);

// "allow", "ask" or "deny", exactly; `key` names the field in the error.
protocol::Result<protocol::PolicyDecision> parse_policy_decision(std::string_view value, std::string_view key);

// A category by its wire name ("fs.read"), exactly.
protocol::Result<protocol::PermissionCategory> parse_permission_name(std::string_view name);

}  // namespace orvex::runtime
