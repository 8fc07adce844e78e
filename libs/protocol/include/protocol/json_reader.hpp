// A JSON reader for protocol lines. It builds the same Json value that
// nlohmann::json::parse (strict, no comments) builds from the same text: the
// same accepted texts, the same number types (integers without fraction or
// exponent as unsigned or signed 64-bit while they fit, everything else as
// double), the last of duplicate keys kept, strings' UTF-8 checked. It differs
// in two ways: a leading byte-order mark is refused, and arrays and objects
// nest at most `max_depth` levels. Strings are copied in runs, not byte by byte.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "protocol/json.hpp"

namespace orvex::protocol {

inline constexpr std::string_view kJsonTooDeep = "recursion limit exceeded";

// Exactly one JSON value, with space, tab, CR or LF around it. Error: the
// reason and the byte offset where reading stopped, or kJsonTooDeep.
std::expected<Json, std::string> read_json(std::string_view text, std::size_t max_depth);

}  // namespace orvex::protocol
