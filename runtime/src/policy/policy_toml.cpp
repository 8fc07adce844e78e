/*
 * Turns TOML text into a PolicyFile by the policy schema. toml++ parses the text, and small
 * readers then walk the root table; each returns either a value or a TomlFault holding the node's
 * position. read_document reads version, permissions and workspace_grants in that order and stops
 * at the first fault. A section may be a table keyed by name or a positional array.
 * toml_fault_text later renders a fault with the quoted source line and a caret under the column.
 */
#include "policy/policy_toml.hpp"

#include <toml++/toml.h>

#include <cstdint>
#include <limits>
#include <sstream>

#include "protocol/json.hpp"

namespace orvex::runtime {

namespace {

template <typename T>
using Read = std::expected<T, TomlFault>;

// The eight decisions plus the timeout, which is why the length message says 9.
constexpr std::size_t kPermissionsArrayLength = protocol::kPermissionCategoryCount + 1;

// The position is the start of the node's source region.
TomlFault fault_at(const toml::node& node, std::string cause) {
  const toml::source_position& begin = node.source().begin;
  return TomlFault{begin.line, begin.column, std::move(cause)};
}

std::string printed(const toml::node& node) {
  std::ostringstream out;
  // visit dispatches on the concrete value type and streams it with toml++'s own printing.
  node.visit([&out](const auto& value) { out << value; });
  return out.str();
}

// The value as the messages show it: `integer `1``, `string "x"`, `map`...
std::string describe(const toml::node& node) {
  switch (node.type()) {
    // The string is JSON-escaped and quoted, so the value x shows as string "x".
    case toml::node_type::string: return "string " + protocol::Json(node.as_string()->get()).dump();
    case toml::node_type::integer: return "integer `" + printed(node) + "`";
    case toml::node_type::floating_point: return "floating point `" + printed(node) + "`";
    case toml::node_type::boolean: return "boolean `" + printed(node) + "`";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "datetime `" + printed(node) + "`";
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    // none, and any type not listed, fall through to the generic "value".
    case toml::node_type::none: break;
  }
  return "value";
}

std::unexpected<TomlFault> invalid_type(const toml::node& node, std::string_view expected) {
  return std::unexpected(
      fault_at(node, "invalid type: " + describe(node) + ", expected " + std::string(expected)));
}

// There is no conversion, so an integer 1 is refused rather than turned into "1".
Read<std::string> read_string(const toml::node& node) {
  if (const auto* text = node.as_string()) return text->get();
  return invalid_type(node, "a string");
}

// An integer from 0 to `max`; `name` is the expected type in messages.
Read<std::uint64_t> read_unsigned(const toml::node& node, std::uint64_t max,
                                  std::string_view name) {
  const auto* integer = node.as_integer();
  if (integer == nullptr) return invalid_type(node, name);
  const std::int64_t value = integer->get();
  // The negative check must come first, because casting -1 to uint64 would wrap. For the version,
  // both -1 and 4294967296 are refused, with the value in the message.
  if (value < 0 || static_cast<std::uint64_t>(value) > max) {
    return std::unexpected(fault_at(node, "invalid value: integer `" + std::to_string(value) +
                                              "`, expected " + std::string(name)));
  }
  return static_cast<std::uint64_t>(value);
}

Read<std::uint64_t> read_timeout(const toml::node& node) {
  // The cap is int64 max because toml++ stores integers as int64, so any non-negative integer
  // passes. "u64" only names the type in messages.
  return read_unsigned(node, std::numeric_limits<std::int64_t>::max(), "u64");
}

Read<std::vector<std::string>> read_string_list(const toml::node& node) {
  const auto* array = node.as_array();
  if (array == nullptr) return invalid_type(node, "a sequence");
  std::vector<std::string> list;
  list.reserve(array->size());
  // The first non-string element ends the read, and its own position is reported.
  for (const toml::node& element : *array) {
    auto text = read_string(element);
    if (!text) return std::unexpected(std::move(text.error()));
    list.push_back(std::move(*text));
  }
  return list;
}

Read<PermissionsSection> read_permissions_table(const toml::table& table) {
  PermissionsSection section;
  for (const DecisionKey& entry : kDecisionKeys) {
    // Only known keys are looked up, so unknown keys are ignored and absent ones stay empty.
    const toml::node* node = table.get(entry.key);
    if (node == nullptr) continue;
    auto text = read_string(*node);
    if (!text) return std::unexpected(std::move(text.error()));
    section.*entry.field = std::move(*text);
  }
  if (const toml::node* node = table.get("ask_timeout_secs")) {
    auto seconds = read_timeout(*node);
    if (!seconds) return std::unexpected(std::move(seconds.error()));
    section.ask_timeout_secs = *seconds;
  }
  return section;
}

// The eight decisions, then the timeout; later elements are ignored.
Read<PermissionsSection> read_permissions_array(const toml::array& array) {
  // A shorter array is refused; 8 elements gives "invalid length 8". Extra elements are never
  // read.
  if (array.size() < kPermissionsArrayLength) {
    return std::unexpected(fault_at(array, "invalid length " + std::to_string(array.size()) +
                                               ", expected struct PermissionsSection with 9 elements"));
  }
  PermissionsSection section;
  for (std::size_t i = 0; i < kDecisionKeys.size(); ++i) {
    // Position i maps to kDecisionKeys[i], i.e. category order. The length check above keeps the
    // indexing in range.
    auto text = read_string(array[i]);
    if (!text) return std::unexpected(std::move(text.error()));
    section.*kDecisionKeys[i].field = std::move(*text);
  }
  // The ninth element is the timeout. It is required in array form, though optional in table form.
  auto seconds = read_timeout(array[kDecisionKeys.size()]);
  if (!seconds) return std::unexpected(std::move(seconds.error()));
  section.ask_timeout_secs = *seconds;
  return section;
}

Read<PermissionsSection> read_permissions(const toml::node& node) {
  if (const auto* table = node.as_table()) return read_permissions_table(*table);
  if (const auto* array = node.as_array()) return read_permissions_array(*array);
  return invalid_type(node, "struct PermissionsSection");
}

// A table with the list under `permissions`, or an array whose first
// element is the list.
Read<WorkspaceGrantsSection> read_workspace_grants(const toml::node& node) {
  const toml::node* list = nullptr;
  if (const auto* table = node.as_table()) {
    list = table->get("permissions");
  } else if (const auto* array = node.as_array()) {
    // get(0) gives null on an empty array, which yields no grants.
    list = array->get(0);
  } else {
    return invalid_type(node, "struct WorkspaceGrantsSection");
  }
  // A missing list means no grants, not a fault.
  if (list == nullptr) return WorkspaceGrantsSection{};
  auto names = read_string_list(*list);
  if (!names) return std::unexpected(std::move(names.error()));
  return WorkspaceGrantsSection{std::move(*names)};
}

Read<PolicyFile> read_document(const toml::table& root) {
  PolicyFile file;
  // An absent version keeps the default 1. A value outside u32 is a fault here, while an
  // unsupported in-range value is judged by the caller.
  if (const toml::node* node = root.get("version")) {
    auto version = read_unsigned(*node, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!version) return std::unexpected(std::move(version.error()));
    file.version = static_cast<std::uint32_t>(*version);
  }
  if (const toml::node* node = root.get("permissions")) {
    auto section = read_permissions(*node);
    if (!section) return std::unexpected(std::move(section.error()));
    file.permissions = std::move(*section);
  }
  if (const toml::node* node = root.get("workspace_grants")) {
    auto section = read_workspace_grants(*node);
    if (!section) return std::unexpected(std::move(section.error()));
    file.workspace_grants = std::move(*section);
  }
  return file;
}

// Line `number` (1-based) of `text` without its line ending; a leading
// byte-order mark is not shown.
std::string_view line_of(std::string_view text, std::uint32_t number) {
  // Skipping the byte-order mark keeps it out of the quoted line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (std::uint32_t i = 1; i < number; ++i) {
    const auto end = text.find('\n');
    // A line number past the end of the text gives an empty line.
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 1);
  }
  // For the last line find returns npos, and substr then keeps the rest of the text.
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::expected<PolicyFile, TomlFault> read_policy_toml(std::string_view text) {
  try {
    // Syntax errors arrive as toml::parse_error, caught below. Schema faults come back from
    // read_document as values instead.
    const toml::table root = toml::parse(text);
    return read_document(root);
  } catch (const toml::parse_error& error) {
    const toml::source_position& begin = error.source().begin;
    // The description is copied into an owned string, so the fault stays valid after the exception
    // is gone.
    return std::unexpected(TomlFault{begin.line, begin.column, std::string(error.description())});
  }
}

std::string toml_fault_text(std::string_view text, const TomlFault& fault) {
  if (fault.line == 0) return "TOML parse error: " + fault.cause;
  std::string out = "TOML parse error at line " + std::to_string(fault.line) + ", column " +
                    std::to_string(fault.column) + "\n";
  const std::string number = std::to_string(fault.line);
  const std::string gutter(number.size(), ' ');
  out += gutter + " |\n";
  out += number + " | " + std::string(line_of(text, fault.line)) + "\n";
  // Column is 1-based, so column 5 gets four spaces and the caret lands under the fifth character.
  // The zero guard avoids unsigned underflow.
  out += gutter + " | " + std::string(fault.column > 0 ? fault.column - 1 : 0, ' ') + "^\n";
  out += fault.cause;
  return out;
}

}  // namespace orvex::runtime
