// The "risk_query" line: a question about the risk class of a command line,
// answered at once with a "risk_result" line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sandbox/sandbox_mode.hpp"

namespace orvex::runtime {

// The "risk_result" line for a risk query, or none when the line asks nothing
// that can be answered.
std::optional<std::string> risk_query_answer(ShellKind shell, std::string_view line);

}  // namespace orvex::runtime
