// Cutting a text after a number of characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvex::text {

// The first `count` characters (Unicode scalar values) of `text`, the whole
// text when it has no more; never a split character, and no cut marker. An
// ill-formed byte counts as one character and is kept as it is.
std::string_view truncate_chars(std::string_view text, std::size_t count);

}  // namespace orvex::text
