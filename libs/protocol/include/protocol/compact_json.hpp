// Compact JSON text of a value, byte for byte what Json::dump() writes (keys
// ascending, the standard escapes, UTF-8 unescaped), handed out in pieces: a
// text with nothing to escape goes out as one piece, without being copied
// into a buffer first and without a pass per character.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "protocol/json.hpp"

namespace orvex::protocol {

// Calls `put` with the pieces in order. False, with some pieces already out,
// when a text in `value` is not valid UTF-8 (where dump() throws).
bool write_compact_json(const Json& value, const std::function<void(std::string_view)>& put);

// Appends the text to `out`; false as above.
bool append_compact_json(std::string& out, const Json& value);

}  // namespace orvex::protocol
