// The scenarios the agent knows without a scenarios folder, as scenario texts
// in the file format (so they go through the same reader):
// - "demo": list the workspace, read README.md, search for TODO, write
//   orvex-demo.txt (a write the policy asks about), run a terminal command
//   (its outcome is the verification), git status, then complete;
// - "ask": list the workspace and read README.md, then answer;
// - "batch": one batch approval for three writes, then those writes;
// - "deny": one write; when the client refuses it the run completes with the
//   stop reason "user_denied".
#pragma once

#include <optional>
#include <string_view>

namespace orvex::service {

std::optional<std::string_view> builtin_scenario_text(std::string_view name);

}  // namespace orvex::service
