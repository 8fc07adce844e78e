// Unicode helpers over UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex::text {

// The length of the well-formed UTF-8 sequence that starts at byte `at` of
// `text` (1 for ASCII), or 0 when no well-formed sequence starts there (no
// overlongs, surrogates or values above U+10FFFF).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` without leading and trailing characters of the White_Space property.
// Invalid UTF-8 sequences are never trimmed.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace orvex::text

namespace orvex::text {

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace orvex::text
