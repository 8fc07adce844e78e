/*
 * Answers a risk query line with its command's risk class from the classifier, or with nothing
 * when the line does not read as a query.
 */
#include "permission/risk_query.hpp"

#include "permission/permission_manager.hpp"
#include "policy/risk_classifier.hpp"
#include "protocol/risk_records.hpp"

namespace orvex::runtime {

std::optional<std::string> risk_query_answer(ShellKind shell, std::string_view line) {
  const std::optional<protocol::RiskQuery> query = protocol::read_risk_query(line);
  if (!query) return std::nullopt;
  const RiskLevel level = classify_command(shell, query->command_text).level;
  return protocol::risk_result_line(query->risk_id, risk_class_name(static_cast<std::uint8_t>(level)));
}

}  // namespace orvex::runtime
