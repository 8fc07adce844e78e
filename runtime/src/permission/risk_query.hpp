// The "risk_query" line: a question about the risk class of a terminal.run or
// process.start command line, answered at once with a "risk_result" line.
// Nothing runs, nothing is audited, no policy or grant is consulted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sandbox/sandbox_mode.hpp"

namespace orvex::runtime {

// The "risk_result" line (without "\n") for a risk query line, classified with
// the session's shell; none for a line that is malformed or asks nothing that
// can be answered (such a line is dropped silently).
std::optional<std::string> risk_query_answer(ShellKind shell, std::string_view line);

// {"kind":"risk_result","risk_class":...,"risk_id":...,"v":"0.1"}, compact.
std::string risk_result_line(std::string_view risk_id, std::string_view risk_class);

}  // namespace orvex::runtime
