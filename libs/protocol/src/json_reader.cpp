/*
 * Parses one JSON text into a Json value by recursive descent, holding to strict JSON: well-formed
 * UTF-8 only, surrogates only in pairs, nesting no deeper than the given limit and nothing but
 * white space after the value. Reader walks one pointer forward through the input, and value
 * dispatches on the first byte to object, array, string, literal or number. Every failure records
 * a reason through fail and unwinds as false up to read_all, which turns it into an error text
 * with the byte offset. Strings copy runs of plain bytes at once, found sixteen at a time with
 * SSE2 where available, and integer texts that fit 64 bits stay integers.
 */
#include "protocol/json_reader.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvex::protocol {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes a string run can hold without a closer look: printable ASCII other
// than the quote and the backslash.
bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The first byte at or after `p` that is not plain.
const char* skip_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  // Whole 16-byte blocks only; the bytes left over, or all bytes without SSE2, go through the byte
  // loop below.
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compare: bytes 0x80..0xFF are negative, so "< 0x20" also
    // catches every non-ASCII byte.
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmplt_epi8(bytes, space));
    // movemask packs one bit per byte, so the lowest set bit marks the first special byte; for
    // example a mask of 0b100 gives p + 2.
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && is_plain(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The -1 marks a non-hex byte, which code_unit turns into a failed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// cp is at most 0x10FFFF and never a surrogate here, as unicode_escape builds it; for example
// U+00E9 gives 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence at `p` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8_length(const unsigned char* p, std::size_t available) {
  const unsigned char lead = p[0];
  std::size_t length = 0;
  // The narrowed second-byte ranges shut out overlong forms (E0, F0), surrogates (ED) and code
  // points above U+10FFFF (F4); C0, C1, F5..FF and continuation bytes are never leads.
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) length = 3, low = 0xA0;
  else if (lead == 0xED) length = 3, high = 0x9F;
  else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
  else if (lead == 0xF0) length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else if (lead == 0xF4) length = 4, high = 0x8F;
  else return 0;
  // The length check comes before p[1] is read, so a sequence cut off at the end of input gives 0;
  // for example E2 82 AC gives 3, while ED A0 80 gives 0 because A0 is above 9F.
  if (available < length || p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return length;
}

// One Reader serves one parse: p_ only moves forward, error_ keeps the failure's reason, and
// begin_ stays fixed so error_text can give the offset of p_ at the failure.
class Reader {
 public:
  Reader(std::string_view text, std::size_t max_depth)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()),
        max_depth_(max_depth) {}

  std::expected<Json, std::string> read_all() {
    Json result;
    // Depth starts at 0, and the outermost object or array becomes depth 1, so a limit of 127
    // allows 127 nested levels.
    if (!value(result, 0)) return std::unexpected(error_text());
    skip_space();
    // Only white space may follow the value; "1 2" fails here with "end of input expected at byte
    // 2".
    if (p_ != end_) {
      fail("end of input expected");
      return std::unexpected(error_text());
    }
    return result;
  }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  std::size_t max_depth_;
  // Every failing path sets error_ before returning false; too_deep_ switches the text to
  // kJsonTooDeep, with no offset.
  const char* error_ = nullptr;
  bool too_deep_ = false;

  // Returns false so that a failing step can write return fail(...).
  bool fail(const char* reason) {
    error_ = reason;
    return false;
  }

  std::string error_text() const {
    if (too_deep_) return std::string(kJsonTooDeep);
    return std::string(error_) + " at byte " + std::to_string(p_ - begin_);
  }

  // Only the four JSON white space bytes; a byte-order mark or other Unicode space is not skipped
  // and fails later as an invalid literal.
  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // Skips space, then takes `c` if it comes next.
  bool take(char c) {
    skip_space();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }

  bool value(Json& out, std::size_t depth) {
    skip_space();
    // An empty or all-space input fails here.
    if (p_ == end_) return fail("value expected");
    switch (*p_) {
      // Containers raise the depth and enter checks it; the values inside an object or array are
      // read at that same depth, and only their own containers add one.
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"':
        // The string is read straight into the Json's own string storage.
        out = Json(Json::value_t::string);
        return string(*out.get_ptr<Json::string_t*>());
      case 't': return literal("true", Json(true), out);
      case 'f': return literal("false", Json(false), out);
      case 'n': return literal("null", Json(nullptr), out);
      // Anything else, '-' and digits included, goes to number, whose first check reports a stray
      // byte as an invalid literal.
      default: return number(out);
    }
  }

  // Example: with a limit of 127, the 128th nested '[' has depth 128 and fails.
  bool enter(std::size_t depth) {
    if (depth <= max_depth_) return true;
    too_deep_ = true;
    return fail("nesting too deep");
  }

  bool object(Json& out, std::size_t depth) {
    if (!enter(depth)) return false;
    // Consumes the '{' that value looked at.
    ++p_;
    out = Json(Json::value_t::object);
    Json::object_t& members = *out.get_ptr<Json::object_t*>();
    // take skips white space, so "{ }" is an empty object.
    if (take('}')) return true;
    while (true) {
      skip_space();
      // Keys must be strings; a trailing comma as in {"a":1,} also fails here.
      if (p_ == end_ || *p_ != '"') return fail("object key expected");
      std::string key;
      if (!string(key)) return false;
      if (!take(':')) return fail("':' expected");
      // A repeated key keeps its place; its new value replaces the old one.
      Json& slot = members.try_emplace(std::move(key)).first->second;
      if (!value(slot, depth)) return false;
      if (take(',')) continue;
      if (take('}')) return true;
      return fail("',' or '}' expected");
    }
  }

  bool array(Json& out, std::size_t depth) {
    if (!enter(depth)) return false;
    ++p_;
    out = Json(Json::value_t::array);
    Json::array_t& items = *out.get_ptr<Json::array_t*>();
    if (take(']')) return true;
    while (true) {
      // emplace_back gives a null slot that value fills in; a trailing comma as in [1,] fails
      // inside value as an invalid literal.
      if (!value(items.emplace_back(), depth)) return false;
      if (take(',')) continue;
      if (take(']')) return true;
      return fail("',' or ']' expected");
    }
  }

  bool literal(std::string_view word, Json made, Json& out) {
    // The word must match whole, so "nul" fails; the byte after it is not checked here, so "truex"
    // passes this step and fails later on the 'x'.
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word)
      return fail("invalid literal");
    p_ += word.size();
    out = std::move(made);
    return true;
  }

  // The string at the opening quote at p_, appended to `out`.
  bool string(std::string& out) {
    // Skips the opening quote; the loop then alternates a bulk copy of plain bytes with one
    // special byte: the closing quote, an escape, a control byte or the lead of a multibyte
    // sequence.
    ++p_;
    while (true) {
      const char* run = p_;
      p_ = skip_plain(p_, end_);
      out.append(run, p_);
      if (p_ == end_) return fail("unterminated string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c < 0x20) {
        return fail("control character in string");
      } else {
        // Non-ASCII bytes are copied only as a whole well-formed sequence, so the string holds
        // only well-formed UTF-8.
        const std::size_t length =
            utf8_length(reinterpret_cast<const unsigned char*>(p_), end_ - p_);
        if (length == 0) return fail("invalid UTF-8 in string");
        out.append(p_, length);
        p_ += length;
      }
    }
  }

  // Four hex digits after "\u" at p_, or -1.
  int code_unit() {
    if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return -1;
    int unit = 0;
    for (int i = 2; i < 6; ++i) {
      const int digit = hex_value(p_[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    p_ += 6;
    return unit;
  }

  bool escape(std::string& out) {
    // p_ is at the backslash, so a backslash as the last byte fails here.
    if (end_ - p_ < 2) return fail("unterminated escape");
    char plain = 0;
    switch (p_[1]) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      // unicode_escape reads from the backslash itself, so p_ is not advanced first.
      case 'u': return unicode_escape(out);
      default: return fail("invalid escape");
    }
    out += plain;
    p_ += 2;
    return true;
  }

  // "\uXXXX", a high surrogate only with a low one right after it.
  bool unicode_escape(std::string& out) {
    const int first = code_unit();
    if (first < 0) return fail("invalid \\u escape");
    std::uint32_t cp = static_cast<std::uint32_t>(first);
    // A low surrogate is only taken right after a high one; alone it is refused.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const int second = code_unit();
      if (second < 0xDC00 || second > 0xDFFF) return fail("high surrogate without low surrogate");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(second) - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  void digits() {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number(Json& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    // A leading '+' or '.', or a lone '-', fails here.
    if (p_ == end_ || !is_digit(*p_)) return fail("invalid literal");
    // A leading 0 stands alone: in "01" the '1' is left unread, and the caller then fails on it.
    if (*p_ == '0') ++p_;
    else digits();
    const char* integer_end = p_;
    bool fraction_or_exponent = false;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return fail("digit expected after '.'");
      digits();
      fraction_or_exponent = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return fail("digit expected in exponent");
      digits();
      fraction_or_exponent = true;
    }
    // Only texts without fraction or exponent try the exact path; one that overflows 64 bits falls
    // back to a double, and "1.0" or "1e2" is always a double.
    if (!fraction_or_exponent && integer(start + (negative ? 1 : 0), integer_end, negative, out))
      return true;
    return floating(start, p_, out);
  }

  // The integer while it fits 64 bits (unsigned, or signed when negative),
  // as strtoull and strtoll take it.
  static bool integer(const char* first, const char* last, bool negative, Json& out) {
    // Accumulates with overflow checks: 18446744073709551615 fits, while 18446744073709551616
    // overflows on the last addition.
    std::uint64_t magnitude = 0;
    for (const char* d = first; d < last; ++d) {
      if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
          __builtin_add_overflow(magnitude, static_cast<unsigned>(*d - '0'), &magnitude))
        return false;
    }
    if (!negative) {
      // Non-negative integers are stored as unsigned, small ones included.
      out = Json(static_cast<Json::number_unsigned_t>(magnitude));
      return true;
    }
    constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
    // A negative value may reach 2^63 in magnitude, which is INT64_MIN and cannot be negated as
    // int64, hence the separate case; -9223372036854775809 goes on to floating.
    if (magnitude > kMostNegative) return false;
    out = Json(magnitude == kMostNegative ? INT64_MIN
                                          : -static_cast<std::int64_t>(magnitude));
    return true;
  }

  // strtod of the number's text; a value beyond the range of a double is refused.
  bool floating(const char* first, const char* last, Json& out) {
    const std::size_t length = static_cast<std::size_t>(last - first);
    char small[64];
    std::string large;
    char* text = small;
    // strtod needs a terminated text, so texts under 64 bytes are copied to the stack buffer and
    // longer ones to a std::string.
    if (length >= sizeof small) {
      large.assign(first, length);
      text = large.data();
    } else {
      std::memcpy(small, first, length);
      small[length] = '\0';
    }
    const double number = std::strtod(text, nullptr);
    // Overflow gives infinity and is refused, for example 1e400; an underflow such as 1e-400 gives
    // a finite value and is accepted.
    if (!std::isfinite(number)) return fail("number out of range");
    out = Json(number);
    return true;
  }
};

}  // namespace

// Each call uses a fresh Reader, so calls share no parsing state.
std::expected<Json, std::string> read_json(std::string_view text, std::size_t max_depth) {
  return Reader(text, max_depth).read_all();
}

}  // namespace orvex::protocol
