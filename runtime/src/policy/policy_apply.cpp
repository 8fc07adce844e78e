// Laying a read policy file over the permission defaults.
#include <chrono>
#include <limits>

#include "policy/policy_errors.hpp"
#include "policy/policy_file.hpp"

namespace orvex::runtime {

namespace {

// Exactly `seconds`, or the longest duration when it does not fit; such a
// timeout is as good as no limit.
std::chrono::nanoseconds whole_seconds(std::uint64_t seconds) {
  using std::chrono::nanoseconds;
  // The largest whole-second count nanoseconds can hold. Integer division truncates, so
  // kMaxSeconds times one billion never overflows. For a 64-bit rep this is about 9,223,372,036
  // seconds.
  constexpr auto kMaxSeconds =
      static_cast<std::uint64_t>(nanoseconds::max().count() / 1'000'000'000);
  if (seconds > kMaxSeconds) return nanoseconds::max();
  // Converting to nanoseconds multiplies by one billion; the guard above keeps that product in
  // range.
  return std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

}  // namespace

// The match is exact and case-sensitive, so "Allow" or " allow" fails. `key` is used only in the
// error.
protocol::Result<protocol::PolicyDecision> parse_policy_decision(std::string_view value, std::string_view key) {
  if (value == "allow") return protocol::PolicyDecision::Allow;
  if (value == "ask") return protocol::PolicyDecision::Ask;
  if (value == "deny") return protocol::PolicyDecision::Deny;
  return fail(invalid_policy_decision(key, value));
}

protocol::Result<protocol::PermissionCategory> parse_permission_name(std::string_view name) {
  if (auto category = protocol::category_from_wire_name(name)) return *category;
  return fail(invalid_policy_permission(name));
}

protocol::Result<PermissionDefaults> apply_permissions_section(const PermissionsSection& section,
                                                     const PermissionDefaults& defaults) {
  // Works on a copy, so keys absent from the file keep their default values and `defaults` is left
  // unchanged.
  PermissionDefaults settings = defaults;
  for (const DecisionKey& entry : kDecisionKeys) {
    const auto& value = section.*entry.field;
    if (!value) continue;
    auto decision = parse_policy_decision(*value, entry.key);
    if (!decision) return fail(std::move(decision.error()));
    // Indexes decisions by the category's enum value, which must therefore be a valid index into
    // `decisions`.
    settings.decisions[static_cast<std::size_t>(entry.category)] = *decision;
  }
  if (section.ask_timeout_secs) {
    // Zero is refused here rather than while parsing. A nonzero value too large to fit becomes the
    // maximum duration.
    if (*section.ask_timeout_secs == 0) return fail(zero_ask_timeout());
    settings.ask_timeout = whole_seconds(*section.ask_timeout_secs);
  }
  return settings;
}

protocol::Result<LoadedPolicy> apply_policy_file(const PolicyFile& file, const PermissionDefaults& defaults) {
  // A bad decision or timeout stops loading before any grant name is checked.
  auto settings = apply_permissions_section(file.permissions, defaults);
  if (!settings) return fail(std::move(settings.error()));
  LoadedPolicy loaded{*settings, {}};
  loaded.grants.reserve(file.workspace_grants.permissions.size());
  // Stops at the first unknown name; duplicate names are pushed as many times as they appear.
  for (const std::string& name : file.workspace_grants.permissions) {
    auto category = parse_permission_name(name);
    if (!category) return fail(std::move(category.error()));
    loaded.grants.push_back(*category);
  }
  return loaded;
}

}  // namespace orvex::runtime
