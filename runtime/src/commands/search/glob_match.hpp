// Matching a display path against a parsed code-search glob.
//
// Matching options: case-sensitive; "*", "?" and brackets also match "/";
// a leading "." needs no literal match. "**" (with the "/" after it) matches
// nothing, or any text that ends with "/", or (at the end of the text) the
// whole rest.
#pragma once

#include <string_view>

#include "commands/search/glob_pattern.hpp"

namespace orvex::runtime {

// True when the whole of `text` (UTF-8; a malformed byte stands for itself)
// matches `pattern`. Time grows with the product of the two lengths at most.
bool glob_matches(const GlobPattern& pattern, std::string_view text);

}  // namespace orvex::runtime
