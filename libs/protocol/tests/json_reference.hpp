// The reference for the JSON reader: nlohmann::json::parse (strict, no
// comments) behind a byte-order-mark check and a nesting pre-scan, and an
// exact comparison of two values (types, number kinds, bits of doubles).
// Shared by the reader's table test and its differential fuzz target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "protocol/json.hpp"

namespace orvex::protocol::reference {

// Deepest nesting of arrays and objects in a JSON text, strings skipped;
// exact for valid JSON.
inline std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return deepest;
}

// The library ends its input at a NUL byte outside strings and ignores what
// follows; the reader refuses text after the value, so any raw NUL is refused
// here (inside strings it is a control character, refused by both).
inline std::optional<Json> parse(std::string_view text, std::size_t max_depth) {
  if (text.starts_with("\xEF\xBB\xBF") || nesting_depth(text) > max_depth) return std::nullopt;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  try {
    return Json::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// Same type at every level, same number kind and bits, same text.
inline bool identical(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!identical(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x.key() != y.key() || !identical(*x, *y)) return false;
      return true;
    }
    case Json::value_t::number_float: {
      const double x = a.get<double>(), y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default: return a == b;
  }
}

}  // namespace orvex::protocol::reference
