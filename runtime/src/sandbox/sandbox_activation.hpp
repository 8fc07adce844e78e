// What every child start asks first: may the child run without isolation?
// Fail closed: OS mode never falls back to running a child unconfined.
#pragma once

#include <string>

#include "runtime_error.hpp"
#include "sandbox/sandbox_mode.hpp"

namespace orvex::runtime {

// The outcome of a successful activation: in software mode nothing but the
// requested flags (no isolation).
struct SandboxActivation {
  SandboxConfig config;
};

// Software mode: no isolation, no checks. OS mode: refused with
// sandbox_unavailable, as no OS sandbox backend is available to this build.
Result<SandboxActivation> activate_sandbox(const SandboxConfig& config, const std::string& root);

// PERMISSION_DENIED, not retryable, "OS sandbox zorunlu ancak bu hostta henüz
// kurulamadı / sürücü yok (fail-closed)", details {actual_network,
// actual_workspace_fs, reason "os_sandbox_unavailable", request_mode
// "OsEnforced", required_network, required_workspace_fs}.
RuntimeError sandbox_unavailable(bool required_workspace_fs, bool required_network,
                                 bool actual_workspace_fs, bool actual_network);

}  // namespace orvex::runtime
