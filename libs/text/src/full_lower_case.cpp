/*
 * Lower-cases UTF-8 text through a byte-wise path for pure ASCII, and otherwise through a round
 * trip via an ICU UTF-16 string.
 */
#include "text/full_lower_case.hpp"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

namespace orvex::text {

std::string full_lower_case(std::string_view text) {
  // For pure ASCII, root-locale lower-casing changes only A–Z, so mapping those bytes gives the
  // same result and length, e.g. "AbC" to "abc".
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string out;
  if (ascii) {
    out.resize(text.size());
    std::transform(text.begin(), text.end(), out.begin(), [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
  }
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale applies no language-specific rules, so "I" becomes "i", not a dotless i.
  unicode.toLower(icu::Locale::getRoot());
  unicode.toUTF8String(out);
  return out;
}

}  // namespace orvex::text
