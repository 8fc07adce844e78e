// Readers of request bodies: one JSON object, its members checked by name
// and JSON type. Each failure is a 400 with a short reason.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/api_error.hpp"

namespace orvex::service {

using Json = nlohmann::json;

inline constexpr std::size_t kBodyJsonDepth = 64;

// The body as a JSON object; an empty body counts as {} when `empty_allowed`.
std::expected<Json, ApiError> read_object_body(std::string_view body, bool empty_allowed);

std::expected<std::string, ApiError> required_string(const Json& object, std::string_view key);

// Absent and null give none.
std::expected<std::optional<std::string>, ApiError> optional_string(const Json& object, std::string_view key);

// The member, absent when absent or null; any JSON type.
std::optional<Json> optional_value(const Json& object, std::string_view key);

ApiError invalid_body(std::string detail);

}  // namespace orvex::service
