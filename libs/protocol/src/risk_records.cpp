/*
 * Reads a risk_query line into a RiskQuery and writes the risk_result reply. A query counts only
 * if the line parses to an object with kind risk_query, the trimmed risk_id, command_type and
 * command_text are non-empty, and command_type is terminal.run or process.start. Every other line
 * gives nullopt. The reply holds kind, risk_class, risk_id and v.
 */
#include "protocol/risk_records.hpp"

#include "protocol/protocol.hpp"
#include "text/unicode.hpp"

namespace orvex::protocol {

namespace {

// A key's trimmed text; absent keys and values that are not strings read as "".
std::string trimmed_text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  // Unicode white space is trimmed from both ends, so "  ls " becomes "ls".
  return std::string(text::trim_unicode_white_space(found->get_ref<const std::string&>()));
}

}  // namespace

std::optional<RiskQuery> read_risk_query(std::string_view line) {
  const auto parsed = parse_line(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto kind = parsed->find("kind");
  if (kind == parsed->end() || !kind->is_string() || kind->get_ref<const std::string&>() != "risk_query")
    return std::nullopt;
  RiskQuery query{trimmed_text(*parsed, "risk_id"), trimmed_text(*parsed, "command_type"),
                  trimmed_text(*parsed, "command_text")};
  // After trimming, a field that held only white space counts as empty and rejects the query.
  if (query.risk_id.empty() || query.command_type.empty() || query.command_text.empty())
    return std::nullopt;
  if (query.command_type != "terminal.run" && query.command_type != "process.start") return std::nullopt;
  return query;
}

std::string risk_result_line(std::string_view risk_id, std::string_view risk_class) {
  const Json result = {
      {"kind", "risk_result"}, {"risk_class", risk_class}, {"risk_id", risk_id}, {"v", kProtocolVersion}};
  // The replace handler keeps dump from throwing if risk_id or risk_class holds invalid UTF-8.
  return result.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orvex::protocol
