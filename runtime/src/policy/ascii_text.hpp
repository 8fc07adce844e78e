// ASCII-only case helpers of the command classifier: A-Z fold to a-z, every
// other byte (all non-ASCII text included) stays as it is.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace orvex::runtime {

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) { return ascii_lower(c); });
  return lowered;
}

// `text` equals `lower` after ASCII lower-casing; `lower` is already lower case.
inline bool ascii_iequals(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(),
                    [](char a, char b) { return ascii_lower(a) == b; });
}

inline bool ascii_istarts_with(std::string_view text, std::string_view lower) {
  return text.size() >= lower.size() && ascii_iequals(text.substr(0, lower.size()), lower);
}

// The text after the last "/" or "\" (empty when the text ends with one).
inline std::string_view last_path_component(std::string_view word) {
  const auto cut = word.find_last_of("/\\");
  return cut == std::string_view::npos ? word : word.substr(cut + 1);
}

}  // namespace orvex::runtime
