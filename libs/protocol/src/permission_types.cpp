/*
 * Maps permission categories to wire names through one table indexed by enum value, and back by
 * linear search, so the table order must follow the enum's order.
 */
#include "protocol/permission_types.hpp"

namespace orvex::protocol {

namespace {
constexpr std::array<std::string_view, kPermissionCategoryCount> kWireNames = {
    "fs.read", "fs.write", "fs.delete", "exec", "process", "git.read", "git.write", "net",
};
}  // namespace

std::string_view category_wire_name(PermissionCategory category) {
  return kWireNames[static_cast<std::size_t>(category)];
}

std::optional<PermissionCategory> category_from_wire_name(std::string_view name) {
  for (PermissionCategory category : kAllPermissionCategories) {
    // Exact byte comparison: an unlisted or differently cased name gives nullopt.
    if (category_wire_name(category) == name) return category;
  }
  return std::nullopt;
}

std::string_view decision_name(PolicyDecision decision) {
  switch (decision) {
    case PolicyDecision::Allow: return "allow";
    case PolicyDecision::Ask: return "ask";
    case PolicyDecision::Deny: return "deny";
  }
  // A value outside the three enumerators falls back to "deny".
  return "deny";
}

}  // namespace orvex::protocol
