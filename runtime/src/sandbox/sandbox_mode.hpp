// Sandbox modes and the shell kinds that run command texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

// OS mode confines children (all three true); software mode relies on the
// runtime's own checks only (all three false).
struct SandboxConfig {
  bool os_enforced = true;
  bool workspace_fs = true;
  bool network = true;

  static SandboxConfig os() { return {true, true, true}; }
  static SandboxConfig software() { return {false, false, false}; }
  bool operator==(const SandboxConfig&) const = default;
};

enum class ShellKind : std::uint8_t { PowerShell, Pwsh, Cmd, Bash, Zsh, Sh };

// "os", "osenforced", "os-enforced" -> OS; "software", "softwareonly",
// "software-only" -> software; after trimming Unicode white space and
// lower-casing ASCII. Else INVALID_REQUEST "invalid_sandbox_mode".
protocol::Result<SandboxConfig> parse_sandbox_mode(std::string_view text);

// With a value: parse_sandbox_mode of it. Without: the ORVEX_SANDBOX variable
// read through `env` (unset or blank: OS mode).
using EnvLookup = std::optional<std::string> (*)(const char* name);

// The variable through `lookup`, or from the process's environment when
// `lookup` is null.
std::optional<std::string> lookup_env(EnvLookup lookup, const char* name);
protocol::Result<SandboxConfig> sandbox_config(std::optional<std::string_view> value,
                                     EnvLookup env = nullptr);

}  // namespace orvex::runtime
