// What every child start asks first: may the child run, and how confined?
// Fail closed: OS mode never falls back to running a child unconfined.
#pragma once

#include <optional>
#include <string>

#include "protocol/runtime_error.hpp"
#include "sandbox/sandbox_mode.hpp"
#include "sandbox/sandbox_support.hpp"
#include "sandbox/workspace_profile.hpp"

namespace orvex::runtime {

// The outcome of a successful activation: in software mode nothing but the
// requested flags (no isolation); in OS mode also the workspace's profile and
// what this machine can enforce.
struct SandboxActivation {
  SandboxConfig config;
  std::optional<WorkspaceProfile> profile;  // OS mode only
  SandboxReport report;
  SandboxSupport support;
};

// Software mode: no isolation, no checks. OS mode: refused with
// sandbox_unavailable when `support` cannot confine the workspace or cut the
// network as asked; otherwise the workspace's profile is prepared (its error
// is returned unchanged).
protocol::Result<SandboxActivation> activate_sandbox(const SandboxConfig& config, const std::string& root,
                                           const SandboxSupport& support);

// activate_sandbox with what this machine supports.
protocol::Result<SandboxActivation> activate_sandbox(const SandboxConfig& config, const std::string& root);

// PERMISSION_DENIED, not retryable, "OS sandbox zorunlu ancak bu hostta henüz
// kurulamadı / sürücü yok (fail-closed)", details {actual_network,
// actual_workspace_fs, reason "os_sandbox_unavailable", request_mode
// "OsEnforced", required_network, required_workspace_fs}.
protocol::RuntimeError sandbox_unavailable(bool required_workspace_fs, bool required_network,
                                 bool actual_workspace_fs, bool actual_network);

}  // namespace orvex::runtime
