/*
 * Turns a reply body into one JSON object and gives typed access to its keys, where the first
 * failure wins. read_reply_object parses with the depth limit and requires an object. It then
 * walks the same text again with DuplicateKeyFinder, because the parsed value alone cannot show a
 * repeated key. ReplyFields reads through find, which records a missing required key, and each
 * typed reader records a wrong type through fail. Once an error is kept, every later read answers
 * a default, and decode_reply turns result() into the record's error.
 */
#include "cloud/reply_record.hpp"

#include <set>
#include <vector>

#include "protocol/json_reader.hpp"

namespace orvex::client::cloud {
namespace {

using protocol::Json;

// Walks the text once more and stops at the first key that an object holds
// twice (the reader keeps the last of them silently).
class DuplicateKeyFinder : public nlohmann::json_sax<Json> {
 public:
  // Set to the first key found twice within one object; stays empty when the walk finds none.
  std::optional<std::string> duplicate;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // Each object gets its own key set, so {"a":{"a":1}} is not a duplicate: the inner "a" goes into
  // the inner set.
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& key) override {
    // insert answers false when the innermost object already holds the key; returning false stops
    // the walk at that first repeat.
    if (keys_.back().insert(key).second) return true;
    duplicate = key;
    return false;
  }
  // Dropping the finished object's set puts the enclosing object's set back on top for its
  // remaining keys.
  bool end_object() override {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // A parse error ends the walk with `duplicate` left as it was.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::vector<std::set<std::string>> keys_;
};

// Order matters: is_number_integer is true for unsigned values too, so every whole number reads
// "an integer" before the float case falls through to "a number".
const char* type_name(const Json& value) {
  if (value.is_string()) return "a string";
  if (value.is_boolean()) return "a boolean";
  if (value.is_number_integer()) return "an integer";
  if (value.is_number()) return "a number";
  if (value.is_object()) return "an object";
  if (value.is_array()) return "an array";
  return "null";
}

}  // namespace

std::expected<Json, std::string> read_reply_object(std::string_view body) {
  auto value = protocol::read_json(body, kReplyMaxDepth);
  if (!value) return std::unexpected("invalid JSON: " + value.error());
  if (!value->is_object()) return std::unexpected(std::string("expected a JSON object, found ") + type_name(*value));
  DuplicateKeyFinder finder;
  try {
    // The text is walked only for duplicate keys; the value returned below is the one read_json
    // built.
    Json::sax_parse(body, &finder);
  } catch (const std::exception&) {
    // The reader accepted the text already; a failure here changes nothing.
  }
  if (finder.duplicate) return std::unexpected("duplicate field `" + *finder.duplicate + "`");
  return value;
}

// Once an error is kept, this answers null without looking, so a second failure is never recorded
// and callers fall back to defaults. For optional keys a null counts as absent. A required key
// holding null is returned, and the caller's type check fails it, e.g. "invalid type for `email`:
// null, expected a string".
const Json* ReplyFields::find(std::string_view key, bool required) {
  if (error_) return nullptr;
  auto it = object_.find(key);
  if (it == object_.end() || (!required && it->is_null())) {
    if (required) fail("missing field `" + std::string(key) + "`");
    return nullptr;
  }
  return &*it;
}

// Only the first failure is kept, so the reported error names the earliest problem in read order.
void ReplyFields::fail(std::string text) {
  if (!error_) error_ = std::move(text);
}

// A missing key or a wrong type answers an empty string, with the failure kept for result().
std::string ReplyFields::text(std::string_view key) {
  const Json* value = find(key, true);
  if (value && !value->is_string()) fail("invalid type for `" + std::string(key) + "`: " + type_name(*value) + ", expected a string");
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::string> ReplyFields::optional_text(std::string_view key) {
  const Json* value = find(key, false);
  if (!value) return std::nullopt;
  if (!value->is_string()) {
    fail("invalid type for `" + std::string(key) + "`: " + type_name(*value) + ", expected a string");
    return std::nullopt;
  }
  return value->get<std::string>();
}

// Answers false on a missing key or a wrong type as well as on a JSON false; only result() tells
// these apart.
bool ReplyFields::flag(std::string_view key) {
  const Json* value = find(key, true);
  if (value && !value->is_boolean()) fail("invalid type for `" + std::string(key) + "`: " + type_name(*value) + ", expected a boolean");
  return value && value->is_boolean() && value->get<bool>();
}

// Non-negative numbers can arrive as unsigned, so that case is checked first. 9223372036854775807
// passes, and 9223372036854775808 fails as out of range. 1.0 fails as "a number", because it is
// not an integer.
std::int64_t ReplyFields::integer(std::string_view key) {
  const Json* value = find(key, true);
  if (!value) return 0;
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(number);
    fail("integer `" + std::string(key) + "` out of range");
    return 0;
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  fail("invalid type for `" + std::string(key) + "`: " + type_name(*value) + ", expected an integer");
  return 0;
}

const Json* ReplyFields::any(std::string_view key) { return find(key, true); }

// A negative integer such as -1 fails with "an integer, expected an unsigned integer", since
// type_name does not mark the sign.
std::uint64_t ReplyFields::unsigned_integer(std::string_view key) {
  const Json* value = find(key, true);
  if (!value) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  fail("invalid type for `" + std::string(key) + "`: " + type_name(*value) + ", expected an unsigned integer");
  return 0;
}

const Json* ReplyFields::optional_any(std::string_view key) { return find(key, false); }

// Called after all reads; the kept text, if any, is the error of the whole record.
std::expected<void, std::string> ReplyFields::result() const {
  if (error_) return std::unexpected(*error_);
  return {};
}

}  // namespace orvex::client::cloud
