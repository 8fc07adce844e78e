/*
 * Decides which characters are word characters: ASCII letters, digits and underscore directly,
 * others through unicode_word_set. ICU's U8_PREV and U8_NEXT decode the character on either side
 * of a byte offset. mark_words rewrites a line with each character wrapped in a mark byte, and it
 * keeps two parallel offset tables that map positions in the marked text back to the line's bytes.
 */
#include "commands/search/unicode_word.hpp"

#include <unicode/utf8.h>

#include "commands/search/regex_classes.hpp"

namespace orvex::runtime {

namespace {

bool ascii_word(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

const std::uint8_t* bytes_of(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

bool is_word_char(char32_t c) {
  if (c < 0x80) return ascii_word(static_cast<unsigned char>(c));
  return unicode_word_set().contains(static_cast<UChar32>(c));
}

bool word_before(std::string_view text, std::size_t offset) {
  if (offset == 0) return false;
  const auto c = static_cast<unsigned char>(text[offset - 1]);
  // A byte below 0x80 is a whole character in UTF-8; otherwise U8_PREV steps back over the
  // multibyte sequence.
  if (c < 0x80) return ascii_word(c);
  auto index = static_cast<std::int32_t>(offset);
  UChar32 cp;
  U8_PREV(bytes_of(text), 0, index, cp);
  // ICU gives a negative code point for an ill-formed sequence, which counts as a non-word
  // position.
  return cp >= 0 && is_word_char(static_cast<char32_t>(cp));
}

bool word_at(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return false;
  const auto c = static_cast<unsigned char>(text[offset]);
  if (c < 0x80) return ascii_word(c);
  auto index = static_cast<std::int32_t>(offset);
  UChar32 cp;
  U8_NEXT(bytes_of(text), index, static_cast<std::int32_t>(text.size()), cp);
  return cp >= 0 && is_word_char(static_cast<char32_t>(cp));
}

MarkedLine mark_words(std::string_view line) {
  MarkedLine marked;
  // A character of n bytes becomes n + 2, at most three times its size when n is 1.
  marked.text.reserve(line.size() * 3);
  const auto length = static_cast<std::int32_t>(line.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 cp;
    U8_NEXT(bytes_of(line), i, length, cp);
    // On an ill-formed sequence U8_NEXT still advances i and yields a negative cp, so the loop
    // progresses and those bytes get the other mark.
    const char mark = cp >= 0 && is_word_char(static_cast<char32_t>(cp)) ? kWordMark : kOtherMark;
    // Example: "a-" gives text "waw!-!", marked_starts 0, 3, 6 and original_starts 0, 1, 2.
    marked.marked_starts.push_back(static_cast<std::uint32_t>(marked.text.size()));
    marked.original_starts.push_back(static_cast<std::uint32_t>(start));
    marked.text += mark;
    marked.text.append(line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    marked.text += mark;
  }
  // The closing entries let a match ending at text.size() map back to the line's size; character k
  // ends where k + 1 starts.
  marked.marked_starts.push_back(static_cast<std::uint32_t>(marked.text.size()));
  marked.original_starts.push_back(static_cast<std::uint32_t>(line.size()));
  return marked;
}

}  // namespace orvex::runtime
