/*
 * Reads a request body as one JSON object and pulls typed members from it. Every failure becomes a
 * 400 "invalid_body" error whose detail names the problem.
 */
#include "api/body_reader.hpp"

#include "protocol/json_reader.hpp"

namespace orvex::service {

ApiError invalid_body(std::string detail) { return ApiError{400, "invalid_body", std::move(detail)}; }

std::expected<Json, ApiError> read_object_body(std::string_view body, bool empty_allowed) {
  // A body of only spaces, tabs and line breaks counts as empty: "  \n" gives {} when
  // empty_allowed is set.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    if (empty_allowed) return Json::object();
    return std::unexpected(invalid_body("a JSON object is required"));
  }
  // Nesting deeper than kBodyJsonDepth is refused by the reader.
  auto value = protocol::read_json(body, kBodyJsonDepth);
  if (!value) return std::unexpected(invalid_body("invalid JSON: " + value.error()));
  if (!value->is_object()) return std::unexpected(invalid_body("the body must be a JSON object"));
  return std::move(*value);
}

std::expected<std::string, ApiError> required_string(const Json& object, std::string_view key) {
  auto found = object.find(key);
  // A missing key and a wrong type give different details, such as "email is required" and "email
  // must be a string".
  if (found == object.end()) return std::unexpected(invalid_body(std::string(key) + " is required"));
  if (!found->is_string()) return std::unexpected(invalid_body(std::string(key) + " must be a string"));
  return found->get<std::string>();
}

std::expected<std::optional<std::string>, ApiError> optional_string(const Json& object, std::string_view key) {
  auto found = object.find(key);
  // An explicit null counts as absent, so {"device_label": null} gives none rather than an error.
  if (found == object.end() || found->is_null()) return std::optional<std::string>{};
  if (!found->is_string()) return std::unexpected(invalid_body(std::string(key) + " must be a string"));
  return std::optional<std::string>(found->get<std::string>());
}

std::optional<Json> optional_value(const Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return *found;
}

}  // namespace orvex::service
