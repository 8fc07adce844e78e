/*
 * Implements the parameter field readers. Each looks up its key through param_value, which turns
 * an absent key, a null value and a non-object params into nullptr. It then checks the JSON kind
 * and returns either the value or an INVALID_REQUEST error built by param_error with a reason and
 * the field name. The integer readers share unsigned_integer, and the list readers share
 * read_text_list. Errors are returned rather than thrown, so the first failure ends a reader.
 */
#include "commands/command_support/param_fields.hpp"

#include <algorithm>

#include "messages/runtime_messages.hpp"
#include "protocol/protocol_messages.hpp"

namespace orvex::runtime {

namespace {

// nullptr means absent and gives an empty list, so an absent key and [] read the same. Otherwise
// the value must be an array of strings, and the first non-string ends the read and drops what was
// gathered.
protocol::Result<std::vector<std::string>> read_text_list(const protocol::Json* value, std::string_view key) {
  std::vector<std::string> texts;
  if (value == nullptr) return texts;
  if (!value->is_array()) return fail(invalid_param(messages::param_fault(key, messages::kMustBeTextList), key));
  // Reserving the array's size up front lets the copy loop run without regrowth.
  texts.reserve(value->size());
  for (const protocol::Json& element : *value) {
    if (!element.is_string()) return fail(invalid_param(messages::param_fault(key, messages::kMustHoldOnlyText), key));
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

}  // namespace

protocol::RuntimeError invalid_param(std::string message, std::string_view field) {
  return param_error("invalid_params", std::move(message), field);
}

protocol::RuntimeError unknown_param(std::string_view key) {
  return param_error("unknown_param", messages::unknown_param(key), key);
}

protocol::RuntimeError missing_param(std::string_view key) {
  return param_error("missing_param", messages::param_fault(key, messages::kRequired), key);
}

protocol::RuntimeError missing_path() { return missing_param("path"); }

// The returned pointer points into `params` and stays valid only while `params` lives and is not
// changed.
const protocol::Json* param_value(const protocol::Json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  const auto found = params.find(key);
  // A present null counts as absent, so {"path": null} reads the same as a missing path.
  if (found == params.end() || found->is_null()) return nullptr;
  return &*found;
}

// Examples: a parsed 5 gives 5 and a parsed 0 gives 0; a signed -3 or a signed 0 gives none,
// because only signed values above zero pass; 1.5 or 2.0 gives none.
std::optional<std::uint64_t> unsigned_integer(const protocol::Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.type() == protocol::Json::value_t::number_integer) {
    const auto signed_value = value.get<std::int64_t>();
    if (signed_value > 0) return static_cast<std::uint64_t>(signed_value);
  }
  return std::nullopt;
}

// Only the first unknown key in iteration order is reported. Each key is searched linearly in
// `allowed`.
protocol::Status check_param_keys(const protocol::Json& params, std::initializer_list<std::string_view> allowed) {
  // A non-object params is reported with "params" as the field.
  if (!params.is_object()) return fail(invalid_param(std::string(protocol::messages::kParamsNotObject), "params"));
  // The object's keys iterate in ascending bytewise order.
  for (const auto& [key, value] : params.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      return fail(unknown_param(key));
    }
  }
  return {};
}

protocol::Result<std::string> required_text_param(const protocol::Json& params, std::string_view key) {
  const protocol::Json* value = param_value(params, key);
  if (value == nullptr) return fail(missing_param(key));
  if (!value->is_string()) return fail(invalid_param(messages::param_fault(key, messages::kMustBeText), key));
  return value->get<std::string>();
}

// Errors from required_text_param pass through unchanged; only a text that was read and is empty
// becomes an error.
protocol::Result<std::string> non_empty_text_param(const protocol::Json& params, std::string_view key) {
  auto text = required_text_param(params, key);
  if (text && text->empty()) return fail(invalid_param(messages::param_fault(key, messages::kMustNotBeEmpty), key));
  return text;
}

protocol::Result<std::optional<std::string>> optional_text_param(const protocol::Json& params, std::string_view key) {
  const protocol::Json* value = param_value(params, key);
  // Absence is a success holding an empty optional, which callers must tell apart from an error.
  if (value == nullptr) return std::optional<std::string>();
  if (!value->is_string()) return fail(invalid_param(messages::param_fault(key, messages::kMustBeText), key));
  return std::optional<std::string>(value->get<std::string>());
}

// Checks null itself because it may be given a raw pointer that did not come from param_value, as
// paths_param's caller may.
protocol::Result<bool> bool_param(const protocol::Json* value, std::string_view name, bool fallback) {
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_boolean()) return fail(invalid_param(messages::param_fault(name, messages::kMustBeBoolean), name));
  return value->get<bool>();
}

protocol::Result<bool> bool_param(const protocol::Json& params, std::string_view key, bool fallback) {
  return bool_param(param_value(params, key), key, fallback);
}

// Examples: 10 gives 10; 0, -1 and 1.5 all fail with the same positive-integer message; an absent
// key gives an empty optional.
protocol::Result<std::optional<std::uint64_t>> positive_int_param(const protocol::Json& params, std::string_view key) {
  const protocol::Json* value = param_value(params, key);
  if (value == nullptr) return std::optional<std::uint64_t>();
  const auto number = unsigned_integer(*value);
  if (!number || *number == 0) {
    return fail(invalid_param(messages::param_fault(key, messages::kMustBePositiveInteger), key));
  }
  return number;
}

// Unlike positive_int_param, 0 is accepted here; a negative or fractional number fails with the
// integer message.
protocol::Result<std::uint64_t> count_param(const protocol::Json& params, std::string_view key,
                                  std::uint64_t fallback) {
  const protocol::Json* value = param_value(params, key);
  if (value == nullptr) return fallback;
  const auto number = unsigned_integer(*value);
  if (!number) return fail(invalid_param(messages::param_fault(key, messages::kMustBeInteger), key));
  return *number;
}

// Entries are read in the object's key order. The std::map orders its keys bytewise again, and the
// keys are already distinct, so emplace never meets a duplicate.
protocol::Result<std::map<std::string, std::string>> text_map_param(const protocol::Json& params,
                                                          std::string_view key) {
  std::map<std::string, std::string> entries;
  const protocol::Json* value = param_value(params, key);
  if (value == nullptr) return entries;
  if (!value->is_object()) return fail(invalid_param(messages::param_fault(key, messages::kMustBeObject), key));
  for (const auto& [name, entry] : value->items()) {
    if (!entry.is_string()) {
      // The message names the nested entry, so key "a" with entry "b" gives "a.b", while the
      // details field stays "a".
      return fail(invalid_param(messages::param_fault(std::string(key) + "." + name, messages::kMustBeText), key));
    }
    entries.emplace(name, entry.get<std::string>());
  }
  return entries;
}

protocol::Result<std::vector<std::string>> string_list_param(const protocol::Json& params, std::string_view key) {
  return read_text_list(param_value(params, key), key);
}

protocol::Result<std::vector<std::string>> paths_param(const protocol::Json* value) {
  // A null value is mapped to nullptr so that null reads as absent, matching param_value's rule.
  return read_text_list(value != nullptr && value->is_null() ? nullptr : value, "paths");
}

}  // namespace orvex::runtime
