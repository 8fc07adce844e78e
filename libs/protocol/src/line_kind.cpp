/*
 * Classifies a parsed line by its string "kind" field. Anything that is not an object with a
 * string kind is Malformed, and an unlisted kind is UnknownKind.
 */
#include "protocol/line_kind.hpp"

namespace orvex::protocol {

LineKind line_kind(const Json& parsed) {
  if (!parsed.is_object()) return LineKind::Malformed;
  auto kind = parsed.find("kind");
  if (kind == parsed.end() || !kind->is_string()) return LineKind::Malformed;
  const auto& name = kind->get_ref<const std::string&>();
  if (name == "permission_response") return LineKind::PermissionAnswer;
  // Both requests and cancels go down the same dispatch path.
  if (name == "request" || name == "cancel") return LineKind::Dispatch;
  if (name == "risk_query") return LineKind::RiskQuestion;
  return LineKind::UnknownKind;
}

}  // namespace orvex::protocol
