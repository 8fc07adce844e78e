// Full Unicode lower-casing of UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace orvex::text {

// `text` lower-cased with the full mappings of ICU's root locale (so "İ"
// becomes "i̇" and may grow). Ill-formed UTF-8 sequences become U+FFFD.
std::string full_lower_case(std::string_view text);

}  // namespace orvex::text
