// The answer to a "risk_query" line: the risk class of a terminal.run or
// process.start command line, answered at once with a "risk_result" line.
// Nothing runs, nothing is audited, no policy or grant is consulted. The
// records are the protocol's; the classifier is the policy's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::runtime {

enum class ShellKind : std::uint8_t;

// The "risk_result" line (without "\n") for a risk query line, classified with
// the session's shell; none for a line that is malformed or asks nothing that
// can be answered (such a line is dropped silently).
std::optional<std::string> risk_query_answer(ShellKind shell, std::string_view line);

}  // namespace orvex::runtime
