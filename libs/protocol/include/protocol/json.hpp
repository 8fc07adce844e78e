// The runtime's JSON value: nlohmann::json, whose objects are std::map, so keys
// always come out in ascending bytewise order.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace orvex::protocol {

using Json = nlohmann::json;

// Compact JSON text of `value`; throws nlohmann::json::type_error on invalid
// UTF-8 inside strings.
inline std::string dump_compact(const Json& value) { return value.dump(); }

// The number, or null when it is absent.
inline Json json_or_null(const std::optional<std::int32_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace orvex::protocol
