#include "permission/risk_query.hpp"

#include <cstdint>

#include "permission/permission_manager.hpp"
#include "policy/risk_classifier.hpp"
#include "protocol/protocol.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

// A key's trimmed text; absent keys and values that are not strings read as "".
std::string trimmed_text(const protocol::Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return std::string(text::trim_unicode_white_space(found->get_ref<const std::string&>()));
}

}  // namespace

std::optional<std::string> risk_query_answer(ShellKind shell, std::string_view line) {
  const auto parsed = protocol::parse_line(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto kind = parsed->find("kind");
  if (kind == parsed->end() || !kind->is_string() || kind->get_ref<const std::string&>() != "risk_query")
    return std::nullopt;
  const std::string risk_id = trimmed_text(*parsed, "risk_id");
  const std::string command_type = trimmed_text(*parsed, "command_type");
  const std::string command_text = trimmed_text(*parsed, "command_text");
  if (risk_id.empty() || command_type.empty() || command_text.empty()) return std::nullopt;
  if (command_type != "terminal.run" && command_type != "process.start") return std::nullopt;
  const RiskLevel level = classify_command(shell, command_text).level;
  return risk_result_line(risk_id, risk_class_name(static_cast<std::uint8_t>(level)));
}

std::string risk_result_line(std::string_view risk_id, std::string_view risk_class) {
  const protocol::Json result = {
      {"kind", "risk_result"}, {"risk_class", risk_class}, {"risk_id", risk_id}, {"v", protocol::kProtocolVersion}};
  return result.dump(-1, ' ', false, protocol::Json::error_handler_t::replace);
}

}  // namespace orvex::runtime
