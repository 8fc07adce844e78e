// Unicode word characters (the \w of the search patterns) and the
// word-marked form of a line, on which RE2's ASCII word boundary gives the
// Unicode one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::runtime {

bool is_word_char(char32_t c);

// The character that ends right before `offset` / begins at `offset` of
// well-formed UTF-8 text; none (a non-word position) at the text's ends.
bool word_before(std::string_view text, std::size_t offset);
bool word_at(std::string_view text, std::size_t offset);

// A line with each character c written as "m c m", where the mark m is "w"
// for a word character and "!" for any other. Between two marked characters
// RE2's \b sees exactly the two marks, so it holds where Unicode's does.
struct MarkedLine {
  std::string text;
  std::vector<std::uint32_t> marked_starts;    // per character, then text.size()
  std::vector<std::uint32_t> original_starts;  // per character, then the line's size
};

inline constexpr char kWordMark = 'w';
inline constexpr char kOtherMark = '!';
// Pattern text of one mark.
inline constexpr std::string_view kMarkClass = "[!w]";

MarkedLine mark_words(std::string_view line);

}  // namespace orvex::runtime
