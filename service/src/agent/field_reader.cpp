/*
 * Reads one JSON object strictly. Each typed getter goes through take, which records the key in
 * read_, and finish compares the object's keys with read_ so that any key no getter asked for
 * throws. Every error goes through fail, which puts where_ in front and throws ScenarioFault, so a
 * caller reads all its keys first and calls finish last.
 */
#include "field_reader.hpp"

#include "scenario_name.hpp"

namespace orvex::service {

// object_ holds a reference to `value`, so the JSON must outlive the reader.
FieldReader::FieldReader(const Json& value, std::string where) : object_(value), where_(std::move(where)) {
  if (!value.is_object()) fail("must be an object");
}

const Json* FieldReader::take(std::string_view key) {
  const auto found = object_.find(key);
  if (found == object_.end()) return nullptr;
  // The key counts as read even when the getter's type check then fails, because that failure
  // throws and ends reading anyway.
  read_.emplace(key);
  return &*found;
}

std::string FieldReader::required_text(std::string_view key) {
  std::optional<std::string> text = optional_text(key);
  if (!text) fail("`" + std::string(key) + "` is required");
  return *text;
}

std::optional<std::string> FieldReader::optional_text(std::string_view key) {
  const Json* value = take(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) fail("`" + std::string(key) + "` must be a text");
  return value->get<std::string>();
}

std::optional<std::string> FieldReader::optional_name(std::string_view key) {
  std::optional<std::string> name = optional_text(key);
  if (name && !is_safe_name(*name)) fail("`" + std::string(key) + "` must be 1 to 64 of A-Z a-z 0-9 _ -");
  return name;
}

std::optional<std::uint64_t> FieldReader::optional_positive(std::string_view key, std::uint64_t max) {
  const Json* value = take(key);
  if (value == nullptr) return std::nullopt;
  // A negative or fractional number is refused as well as 0 and anything above max; with max
  // 3600000, the value 3600001 fails.
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() == 0 || value->get<std::uint64_t>() > max) {
    fail("`" + std::string(key) + "` must be an integer from 1 to " + std::to_string(max));
  }
  return value->get<std::uint64_t>();
}

bool FieldReader::optional_bool(std::string_view key, bool fallback) {
  const Json* value = take(key);
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) fail("`" + std::string(key) + "` must be true or false");
  return value->get<bool>();
}

void FieldReader::finish() const {
  for (const auto& [key, value] : object_.items()) {
    // The first unread key is reported, in the object's own key order.
    if (!read_.contains(key)) fail("unknown key `" + key + "`");
  }
}

void FieldReader::fail(std::string_view what) const { throw ScenarioFault{where_ + ": " + std::string(what)}; }

}  // namespace orvex::service
