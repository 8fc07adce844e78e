// The risk question on the line protocol: a "risk_query" line asks for the
// risk class of a terminal.run or process.start command line, a
// "risk_result" line answers it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex::protocol {

struct RiskQuery {
  std::string risk_id;       // trimmed of Unicode white space, not empty
  std::string command_type;  // "terminal.run" or "process.start"
  std::string command_text;  // trimmed, not empty
};

// The question of a "risk_query" line; none for a line that is malformed or
// asks nothing that can be answered (such a line is dropped silently).
std::optional<RiskQuery> read_risk_query(std::string_view line);

// {"kind":"risk_result","risk_class":...,"risk_id":...,"v":"0.1"}, compact.
std::string risk_result_line(std::string_view risk_id, std::string_view risk_class);

}  // namespace orvex::protocol
