// The command risk classifier: how dangerous a terminal.run or process.start
// command line is, judged by the rules of the shell that will run it. Pure:
// it never runs anything, never fails and keeps no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "policy/command_split.hpp"
#include "policy/risk_patterns.hpp"

namespace orvex::runtime {

// Defined in sandbox/sandbox_mode.hpp; declared here so that the classifier
// builds without the rest of the runtime (its fuzz target does).
enum class ShellKind : std::uint8_t;

struct RiskAssessment {
  // Distinct, in increasing order of their levels; the last is the reason of
  // `level`; never empty.
  std::vector<std::string> reasons;
  bool network = false;  // some simple command of the line uses the network
  RiskLevel level = RiskLevel::Allowlist;

  bool operator==(const RiskAssessment&) const = default;
};

// PowerShell and Pwsh by the Windows rules; Bash, Zsh and Sh by the POSIX
// rules; Cmd and any other value "unparsed" (level 1).
RiskAssessment classify_command(ShellKind shell, std::string_view text);

}  // namespace orvex::runtime
