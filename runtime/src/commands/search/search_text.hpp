// Byte-level helpers of the code search over file contents and lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex::runtime {

enum class ContentKind {
  Binary,   // holds a byte 0
  NotUtf8,  // not well-formed UTF-8
  Ascii,    // UTF-8 made of ASCII only
  Utf8,     // UTF-8 with other characters
};

// One pass over a file's content; it ends at the first byte 0 or bad
// sequence, so a file with both is either Binary or NotUtf8.
ContentKind classify_content(std::string_view content);

bool is_ascii(std::string_view text);

// The offset of the first byte of 0x80 or above at or after `from`, or npos.
std::size_t find_non_ascii(std::string_view text, std::size_t from);

// `text` with ASCII letters lower-cased, written into `buffer`, which only
// ever grows (so a buffer reused from file to file is not cleared each time).
std::string_view ascii_lower_into(std::string_view text, std::string& buffer);

// Number of "\n" bytes in `text`.
std::size_t count_newlines(std::string_view text);

// Number of characters of well-formed UTF-8 `text`.
std::size_t count_chars(std::string_view text);

// `offset` clamped to the text and moved back to a character boundary.
std::size_t char_boundary_at_or_before(std::string_view text, std::size_t offset);

// At most `max_chars` leading characters of `text`.
std::string_view prefix_chars(std::string_view text, std::size_t max_chars);

// The line without one trailing "\r".
std::string_view strip_cr(std::string_view line);

}  // namespace orvex::runtime
