// The session's fixed settings: SessionSettings, PermissionDefaults and
// RuntimeLimits. Built once per start; only the policy file overlays the
// permission defaults.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "commands/command_support/process_limits.hpp"
#include "protocol/permission_types.hpp"
#include "sandbox/sandbox_mode.hpp"

namespace orvex::runtime {

struct SessionSettings {
  std::string workspace;  // the --workspace text, unchanged
  std::chrono::milliseconds result_retention{600'000};
  SandboxConfig sandbox;
  // Command texts run in Bash on this platform; the classifier judges them by
  // the same shell's rules.
  ShellKind shell = ShellKind::Bash;
};

struct PermissionDefaults {
  std::chrono::nanoseconds ask_timeout{std::chrono::seconds(120)};
  std::array<protocol::PolicyDecision, protocol::kPermissionCategoryCount> decisions = {
      protocol::PolicyDecision::Allow,  // fs.read
      protocol::PolicyDecision::Ask,    // fs.write
      protocol::PolicyDecision::Ask,    // fs.delete
      protocol::PolicyDecision::Ask,    // exec
      protocol::PolicyDecision::Ask,    // process
      protocol::PolicyDecision::Allow,  // git.read
      protocol::PolicyDecision::Ask,    // git.write
      protocol::PolicyDecision::Ask,    // net
  };

  protocol::PolicyDecision decision(protocol::PermissionCategory category) const {
    return decisions[static_cast<std::size_t>(category)];
  }
};

struct RuntimeLimits {
  std::uint64_t default_read_bytes = 1'048'576;
  std::uint64_t read_bytes_cap = 10'485'760;
  std::uint64_t default_output_bytes = 1'048'576;
  std::uint64_t output_bytes_cap = 10'485'760;
  std::uint64_t content_bytes_cap = 10'485'760;
  std::uint64_t default_max_entries = 1000;
  std::uint64_t max_entries_cap = 10'000;
  std::uint64_t default_max_depth = 3;
  std::uint64_t max_depth_cap = 64;
  std::uint64_t timeout_cap_ms = 600'000;
  std::uint64_t process_timeout_ms = 3'600'000;
  std::uint32_t background_process_cap = 5;
};

inline ProcessLimits process_limits(const RuntimeLimits& limits) {
  return {limits.background_process_cap, limits.process_timeout_ms, limits.default_output_bytes,
          limits.output_bytes_cap};
}

}  // namespace orvex::runtime
