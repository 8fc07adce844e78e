// Permission categories and policy decisions shared by settings, the policy
// file, the command type table, the prompter and the permission check.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvex::protocol {

enum class PermissionCategory : std::uint8_t {
  FsRead,
  FsWrite,
  FsDelete,
  Exec,
  Process,
  GitRead,
  GitWrite,
  Net,
};

inline constexpr std::size_t kPermissionCategoryCount = 8;

inline constexpr std::array<PermissionCategory, kPermissionCategoryCount> kAllPermissionCategories = {
    PermissionCategory::FsRead,  PermissionCategory::FsWrite, PermissionCategory::FsDelete,
    PermissionCategory::Exec,    PermissionCategory::Process, PermissionCategory::GitRead,
    PermissionCategory::GitWrite, PermissionCategory::Net,
};

// "fs.read", "fs.write", ... "net".
std::string_view category_wire_name(PermissionCategory category);

// Exact, case-sensitive lookup of a wire name.
std::optional<PermissionCategory> category_from_wire_name(std::string_view name);

// Larger is stricter.
enum class PolicyDecision : std::uint8_t { Allow, Ask, Deny };

// "allow", "ask", "deny".
std::string_view decision_name(PolicyDecision decision);

}  // namespace orvex::protocol
