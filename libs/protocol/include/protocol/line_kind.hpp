// How the session routes a line: by the "kind" of its JSON object.
#pragma once

#include "protocol/json.hpp"

namespace orvex::protocol {

enum class LineKind { PermissionAnswer, Dispatch, RiskQuestion, Malformed, UnknownKind };

// The kind of a parsed line: Malformed for a value that is no object or has
// no text "kind"; a line that failed to parse is Malformed too.
LineKind line_kind(const Json& parsed);

}  // namespace orvex::protocol
