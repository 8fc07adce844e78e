#include "risk_query.hpp"

namespace orvex::runtime {

std::optional<std::string> risk_query_answer(ShellKind, std::string_view) {
  // The command risk classifier is not part of the runtime yet: no answer.
  return std::nullopt;
}

}  // namespace orvex::runtime
