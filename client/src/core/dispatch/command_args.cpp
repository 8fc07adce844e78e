/*
 * Turns a UI call's JSON arguments into a positional list that follows the command's specs. Each
 * spec is looked up by key; a missing or null optional text becomes null, and any other kind must
 * be present, and unless AnyValue, be a string. The first failure returns the window shell's error
 * text.
 */
#include "dispatch/command_args.hpp"

namespace orvex::client {
namespace {

using protocol::Json;

// How the JSON reader names a value of the wrong type.
std::string unexpected_value(const Json& value) {
  // The replace handler keeps dump from throwing on invalid UTF-8 inside a string.
  const std::string dumped = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + dumped + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + dumped + "`";
    case Json::value_t::number_float: return "floating point `" + dumped + "`";
    // dump already quotes a string, so it is not wrapped in backticks: 5 gives "integer `5`", "x"
    // gives "string \"x\"".
    case Json::value_t::string: return "string " + dumped;
    case Json::value_t::array: return "sequence";
    default: return "map";
  }
}

}  // namespace

std::expected<TakenArgs, std::string> take_args(std::string_view command, std::span<const ArgSpec> specs,
                                                const Json& args) {
  std::vector<Json> values;
  values.reserve(specs.size());
  for (const auto& spec : specs) {
    const Json* found = nullptr;
    // Arguments that are not an object count as having every key missing.
    if (args.is_object()) {
      if (auto it = args.find(std::string(spec.key)); it != args.end()) found = &*it;
    }
    if (spec.kind == ArgKind::OptionalText && (found == nullptr || found->is_null())) {
      values.emplace_back(nullptr);
      continue;
    }
    if (found == nullptr) {
      return std::unexpected("command " + std::string(command) + " missing required key " + std::string(spec.key));
    }
    // An explicit null for a Text key is a type error, not a missing key; an AnyValue key accepts
    // null when present.
    if (spec.kind != ArgKind::AnyValue && !found->is_string()) {
      return std::unexpected("invalid args `" + std::string(spec.key) + "` for command `" + std::string(command) +
                             "`: invalid type: " + unexpected_value(*found) + ", expected a string");
    }
    // One value is pushed per spec, so index i in TakenArgs is the i-th spec.
    values.push_back(*found);
  }
  return TakenArgs(std::move(values));
}

}  // namespace orvex::client
