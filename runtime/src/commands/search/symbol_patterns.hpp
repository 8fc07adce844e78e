// The patterns of a symbol search: the query as a whole word, and the
// definition and reference patterns that give a line its kind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::runtime {

// The query with a backslash before each of # $ & ( ) * + - . ? [ \ ] ^ { | } ~.
std::string escape_symbol(std::string_view query);

// Verbose patterns (they begin with (?x)) with `escaped` in place of each {}.
std::string definition_pattern(std::string_view escaped);
std::string reference_pattern(std::string_view escaped);

// Starts of the non-overlapping occurrences of `word` in `line` that begin
// and end at Unicode word boundaries (\b before and after), left to right;
// in place of the content of `starts`.
void find_whole_words(std::string_view line, std::string_view word, std::vector<std::size_t>& starts);

}  // namespace orvex::runtime
