/*
 * A second reply reader that refuses deep nesting and repeated keys during the single parse,
 * through a parse callback, instead of in a second walk. KeyCheck throws Refused out of
 * Json::parse. read_reply_object catches that and the library's own exceptions and turns each into
 * error text. RecordFields answers each member as its own Decoded value, so the caller sees every
 * failure where it happens, and `where_` names the record in missing-field and wrong-type texts.
 */
#include "cloud/runs/reply_record.hpp"

#include <set>
#include <vector>

namespace orvex::client::cloud {
namespace {

using protocol::Json;

// Thrown from inside the parse callback to carry a refusal text; caught apart from the library's
// exceptions so its text is passed through unchanged.
struct Refused {
  std::string reason;
};

// Refuses, while parsing, nesting beyond the limit and keys given twice.
class KeyCheck {
 public:
  // Containers started at callback depth kReplyMaxDepth or deeper are refused before their
  // contents are parsed; each object pushes a fresh key set for its own duplicate check.
  bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        if (depth >= kReplyMaxDepth) throw Refused{"nesting deeper than " + std::to_string(kReplyMaxDepth)};
        keys_.emplace_back();
        break;
      case Json::parse_event_t::array_start:
        if (depth >= kReplyMaxDepth) throw Refused{"nesting deeper than " + std::to_string(kReplyMaxDepth)};
        break;
      case Json::parse_event_t::key:
        // On a key event `parsed` holds the key as a string; a failed insert means the innermost
        // object already has it.
        if (!keys_.back().insert(parsed.get<std::string>()).second) {
          throw Refused{"duplicate field `" + parsed.get<std::string>() + "`"};
        }
        break;
      case Json::parse_event_t::object_end:
        keys_.pop_back();
        break;
      // Values and array ends need no check; returning true keeps every parsed value.
      default:
        break;
    }
    return true;
  }

 private:
  std::vector<std::set<std::string>> keys_;
};

// Floats and negative integers get words of their own, e.g. -3 gives "a negative integer"; every
// other value uses the library's type name.
std::string_view json_type_name(const Json& value) {
  if (value.is_number_float()) return "a floating-point number";
  if (value.is_number_integer() && value.get<std::int64_t>() < 0) return "a negative integer";
  return value.type_name();
}

}  // namespace

Decoded<Json> read_reply_object(std::string_view body) {
  // A leading UTF-8 byte-order mark is refused with the same text a parse failure at the very
  // start gives.
  if (body.starts_with("\xEF\xBB\xBF")) return std::unexpected("expected value at line 1 column 1");
  Json value;
  try {
    KeyCheck check;
    // std::ref makes the parser call this one `check` object, so its key sets persist across
    // events.
    value = Json::parse(body, std::ref(check));
  } catch (const Refused& refused) {
    return std::unexpected(refused.reason);
  } catch (const Json::exception& error) {
    // Syntax errors and other library errors answer the library's own message.
    return std::unexpected(std::string(error.what()));
  }
  if (!value.is_object()) return std::unexpected("invalid type: " + std::string(json_type_name(value)) + ", expected an object");
  return value;
}

// A key present with null is returned here and then fails the caller's type check; only absence
// fails here.
Decoded<const Json*> RecordFields::required(std::string_view key) const {
  const auto found = object_.find(key);
  if (found == object_.end()) return std::unexpected("missing field `" + std::string(key) + "` in " + where_);
  return &*found;
}

std::string RecordFields::wrong_type(std::string_view key, std::string_view expected) const {
  // Called only after the key was found, so at() does not miss.
  const auto& value = object_.at(std::string(key));
  return "invalid type: " + std::string(json_type_name(value)) + ", expected " + std::string(expected) +
         " for `" + std::string(key) + "` in " + where_;
}

Decoded<std::string> RecordFields::text(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return std::unexpected(wrong_type(key, "a string"));
  return (*value)->get<std::string>();
}

// Absent or null answers an empty optional; any other non-string fails, and the error names "a
// string or null" as accepted.
Decoded<std::optional<std::string>> RecordFields::optional_text(std::string_view key) const {
  auto value = optional_value(key);
  if (!value) return std::unexpected(value.error());
  if (*value == nullptr) return std::optional<std::string>();
  if (!(*value)->is_string()) return std::unexpected(wrong_type(key, "a string or null"));
  return std::optional((*value)->get<std::string>());
}

Decoded<bool> RecordFields::flag(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean()) return std::unexpected(wrong_type(key, "a boolean"));
  return (*value)->get<bool>();
}

// Non-negative numbers may be stored either signed or unsigned, so both are accepted. A negative
// value or a float fails, e.g. -1 gives "a negative integer".
Decoded<std::uint64_t> RecordFields::unsigned_number(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const Json& number = **value;
  if (number.is_number_unsigned()) return number.get<std::uint64_t>();
  if (number.is_number_integer() && number.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(number.get<std::int64_t>());
  }
  return std::unexpected(wrong_type(key, "an unsigned 64-bit integer"));
}

// Never fails: absence and null both answer nullptr.
Decoded<const Json*> RecordFields::optional_value(std::string_view key) const {
  const auto found = object_.find(key);
  if (found == object_.end() || found->is_null()) return static_cast<const Json*>(nullptr);
  return &*found;
}

}  // namespace orvex::client::cloud
