// The first fault of a byte sequence read as UTF-8, telling a character cut
// off by the end of the bytes apart from a bad sequence.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace orvex::text {

struct Utf8Fault {
  std::size_t offset = 0;      // the number of valid bytes before the fault
  bool cut_at_end = false;     // a well-begun character that the end cuts off

  bool operator==(const Utf8Fault&) const = default;
};

// None when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

}  // namespace orvex::text
