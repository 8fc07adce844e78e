/*
 * Finds the offset of the first ill-formed UTF-8 sequence, or none when every sequence is
 * well-formed. lead_of gives the expected length and second-byte range for a lead byte, and
 * continues checks each following byte against them.
 */
#include "text/utf8_fault.hpp"

#include <cstdint>

namespace orvex::text {

namespace {

struct Lead {
  std::size_t length = 0;       // 0: not a lead byte
  std::uint8_t second_low = 0x80;  // allowed range of the second byte
  std::uint8_t second_high = 0xBF;
};

// The well-formed byte sequences of UTF-8 by their first byte.
Lead lead_of(std::uint8_t byte) {
  if (byte < 0x80) return {1};
  if (byte >= 0xC2 && byte <= 0xDF) return {2};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

bool continues(const Lead& lead, std::size_t index, std::uint8_t byte) {
  if (index == 1) return byte >= lead.second_low && byte <= lead.second_high;
  return byte >= 0x80 && byte <= 0xBF;
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Lead lead = lead_of(static_cast<std::uint8_t>(bytes[i]));
    // A stray continuation byte or a disallowed lead byte faults at its own offset, with the flag
    // false.
    if (lead.length == 0) return Utf8Fault{i, false};
    for (std::size_t k = 1; k < lead.length; ++k) {
      // Running out of bytes mid-sequence sets the flag true: "ok\xC3" yields offset 2, true.
      if (i + k == bytes.size()) return Utf8Fault{i, true};
      if (!continues(lead, k, static_cast<std::uint8_t>(bytes[i + k]))) return Utf8Fault{i, false};
    }
    i += lead.length;
  }
  return std::nullopt;
}

}  // namespace orvex::text
