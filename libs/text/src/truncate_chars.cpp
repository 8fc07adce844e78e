/*
 * Cuts text after count characters without splitting a well-formed sequence; each ill-formed byte
 * counts as one character.
 */
#include "text/truncate_chars.hpp"

#include "text/unicode.hpp"

namespace orvex::text {

std::string_view truncate_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
    const std::size_t length = utf8_sequence_length(text, at);
    at += length == 0 ? 1 : length;
  }
  return text.substr(0, at);
}

}  // namespace orvex::text
