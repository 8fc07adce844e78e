/*
 * Builds ICU code-point sets for the regex class syntaxes (Perl letters, Unicode properties and
 * POSIX bracket names) and turns them into RE2 class text. Callers get a mutable set from
 * perl_class, property_class or ascii_class. They pass it through finish_class to apply case
 * folding, negation and surrogate removal, then render it with class_text, which writes each range
 * with literal_text. The Unicode word set is built once, frozen, and copied wherever it must
 * change.
 */
#include "commands/search/regex_classes.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdio>

namespace orvex::runtime {

namespace {

constexpr UChar32 kMaxCodePoint = 0x10FFFF;

// A pattern ICU rejects yields an empty set rather than an error, giving a class that matches
// nothing.
icu::UnicodeSet from_pattern(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString(pattern, -1, icu::UnicodeString::kInvariant), status);
  return U_SUCCESS(status) ? set : icu::UnicodeSet();
}

icu::UnicodeSet make_word_set() {
  icu::UnicodeSet set = from_pattern("[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]");
  // Freezing makes the set read-only, so the shared static behind unicode_word_set cannot be
  // altered; perl_class copies it with addAll before editing.
  set.freeze();
  return set;
}

// An ICU error here likewise gives an empty set.
icu::UnicodeSet int_property_set(UProperty property, std::int32_t value) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set;
  set.applyIntPropertyValue(property, value, status);
  return U_SUCCESS(status) ? set : icu::UnicodeSet();
}

// A one-name property: binary property, general category, script (as script
// extensions), or one of the names ICU resolves itself (Any, ASCII, Assigned).
std::optional<icu::UnicodeSet> bare_property(const std::string& name) {
  // "cf", "sc" and "lc" name general categories here, not the properties
  // that share those short names.
  const bool category_first = name == "cf" || name == "sc" || name == "lc";
  const UProperty property = u_getPropertyEnum(name.c_str());
  // Only binary properties are taken here; any other property name falls through to the value
  // lookups below.
  if (!category_first && property >= UCHAR_BINARY_START && property < UCHAR_BINARY_LIMIT) {
    return int_property_set(property, 1);
  }
  // The mask form lets a grouping category name cover all of its subcategories.
  const std::int32_t mask = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, name.c_str());
  if (mask != UCHAR_INVALID_CODE) return int_property_set(UCHAR_GENERAL_CATEGORY_MASK, mask);
  const std::int32_t script = u_getPropertyValueEnum(UCHAR_SCRIPT, name.c_str());
  // The script is looked up as a value but applied as script extensions, so characters shared by
  // several scripts also match.
  if (script != UCHAR_INVALID_CODE) return int_property_set(UCHAR_SCRIPT_EXTENSIONS, script);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set;
  // Last resort: ICU's own alias handling with an empty value, which resolves the special names;
  // any failure means no such property.
  set.applyPropertyAlias(icu::UnicodeString::fromUTF8(name), icu::UnicodeString(), status);
  if (U_FAILURE(status)) return std::nullopt;
  return set;
}

struct AsciiClass {
  std::string_view name;
  const char* ranges;  // pairs of first and last characters
};

// Each range string is read two characters at a time, so "09AZaz" gives 0-9, A-Z and a-z; a single
// character is written twice, as with the tab in blank.
constexpr std::array<AsciiClass, 14> kAsciiClasses = {{
    {"alnum", "09AZaz"},
    {"alpha", "AZaz"},
    {"ascii", "\x01\x7F"},
    {"blank", "\t\t  "},
    {"cntrl", "\x01\x1F\x7F\x7F"},
    {"digit", "09"},
    {"graph", "!~"},
    {"lower", "az"},
    {"print", " ~"},
    {"punct", "!/:@[`{~"},
    {"space", "\t\r  "},
    {"upper", "AZ"},
    {"word", "09AZ__az"},
    {"xdigit", "09AFaf"},
}};

}  // namespace

const icu::UnicodeSet& unicode_word_set() {
  static const icu::UnicodeSet set = make_word_set();
  return set;
}

// Any letter other than d, D, s and S falls to the word set.
icu::UnicodeSet perl_class(char32_t letter) {
  icu::UnicodeSet set;
  switch (letter) {
    case U'd': case U'D': set = int_property_set(UCHAR_GENERAL_CATEGORY_MASK, U_GC_ND_MASK); break;
    case U's': case U'S': set = int_property_set(UCHAR_WHITE_SPACE, 1); break;
    default: set.addAll(unicode_word_set()); break;  // a thawed copy
  }
  // complement() with no bounds inverts over the whole code-point range.
  if (letter == U'D' || letter == U'S' || letter == U'W') set.complement();
  return set;
}

std::expected<icu::UnicodeSet, std::string> property_class(std::string_view name,
                                                           std::string_view value) {
  const std::string name_text(name);
  // An empty value selects the one-name form, with the lookup order of bare_property.
  if (value.empty()) {
    if (auto set = bare_property(name_text)) return *set;
    return std::unexpected("Unicode property not found: " + name_text);
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set;
  // Both parts go to ICU as decoded UTF-8; ICU decides which name and value pairs it accepts.
  set.applyPropertyAlias(icu::UnicodeString::fromUTF8(name_text),
                         icu::UnicodeString::fromUTF8(std::string(value)), status);
  if (U_FAILURE(status)) {
    return std::unexpected("Unicode property value not found: " + name_text + "=" + std::string(value));
  }
  return set;
}

std::optional<icu::UnicodeSet> ascii_class(std::string_view name) {
  for (const AsciiClass& entry : kAsciiClasses) {
    if (entry.name != name) continue;
    icu::UnicodeSet set;
    // The loop stops at the string's terminating NUL, which is why NUL itself has to be added
    // separately.
    for (const char* p = entry.ranges; p[0] != '\0'; p += 2) set.add(p[0], p[1]);
    // The NUL character cannot be written in the table above.
    if (name == "ascii" || name == "cntrl") set.add(0);
    return set;
  }
  return std::nullopt;
}

void finish_class(icu::UnicodeSet& set, bool fold, bool negate) {
  // closeOver can add multi-character strings from full case folding; removing them keeps only
  // single code points, which is all class_text writes.
  if (fold) {
    set.closeOver(USET_CASE_INSENSITIVE);
    set.removeAllStrings();
  }
  // The complement is bounded to the code-point range, and surrogates are removed after it, so a
  // negated class never contains them either.
  if (negate) set.complement(0, kMaxCodePoint);
  set.remove(0xD800, 0xDFFF);
}

std::string class_text(const icu::UnicodeSet& set) {
  // An empty class cannot be written as []; a negated full range is an RE2 class that matches no
  // character.
  if (set.isEmpty()) return "[^\\x{0}-\\x{10FFFF}]";
  std::string text = "[";
  for (std::int32_t i = 0; i < set.getRangeCount(); ++i) {
    const UChar32 first = set.getRangeStart(i);
    const UChar32 last = set.getRangeEnd(i);
    // Ranges come from ICU in ascending order; a set of a to z plus U+03B1 becomes [a-z\x{3B1}].
    text += literal_text(static_cast<char32_t>(first));
    if (last != first) text += "-" + literal_text(static_cast<char32_t>(last));
  }
  text += "]";
  return text;
}

std::string literal_text(char32_t c) {
  // Only these characters are written bare; every other one, even '-' or ']', becomes hex, so '-'
  // gives \x{2D} and never acts as a range or class delimiter.
  const bool plain = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
                     (c >= U'0' && c <= U'9') || c == U'_';
  if (plain) return std::string(1, static_cast<char>(c));
  char buffer[16];
  // The longest possible result, eight hex digits inside \x{}, needs 13 bytes with the NUL, within
  // the buffer.
  std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
  return buffer;
}

}  // namespace orvex::runtime
