// The runtime's JSON value: nlohmann::json, whose objects are std::map, so keys
// always come out in ascending bytewise order.
#pragma once

#include <nlohmann/json.hpp>

namespace orvex::runtime {

using Json = nlohmann::json;

// Compact JSON text of `value`; throws nlohmann::json::type_error on invalid
// UTF-8 inside strings.
inline std::string dump_compact(const Json& value) { return value.dump(); }

}  // namespace orvex::runtime
