// A text in a log line's debug form.
#pragma once

#include <string>
#include <string_view>

namespace orvex::text {

// `text` between double quotes, a backslash before every `"` and `\`, and
// control characters as escapes: \n, \r, \t, \0, else \u{hex}. Other bytes
// are kept as they are.
std::string debug_quoted(std::string_view text);

}  // namespace orvex::text
