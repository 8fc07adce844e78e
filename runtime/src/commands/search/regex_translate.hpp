// Translation of the code-search regular-expression dialect into RE2 syntax.
//
// The dialect is the usual Perl-like one with Unicode classes and word
// boundaries and the inline flags i, m, s, U, x (verbose) and u. RE2 refuses
// (?x), knows only ASCII \w, \d, \s and \b, and lacks nested classes, class
// set operations and most property names; the translator parses the whole
// pattern, evaluates every class into explicit ranges, and writes three RE2
// patterns that together give the dialect's matches:
//
//  - `direct`: exact on any line when the pattern has no \b or \B, and on
//    lines of ASCII text otherwise (there RE2's ASCII \b is Unicode's).
//  - `marked`: exact on word-marked lines (see unicode_word.hpp): every
//    character-consuming piece also consumes the marks around its
//    character, and RE2's \b then sees the marks. Only for patterns with \b
//    or \B.
//  - `prefilter`: looser, for finding candidate lines in a whole file at
//    once (compiled with never_nl): a line that has a match has a prefilter
//    match inside it. Anchors become line anchors, word boundaries vanish.
//
// Turning Unicode mode off, (?-u), is refused: ASCII-only classes,
// boundaries and case folding are not offered.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace orvex::runtime {

struct RegexTranslation {
  std::string direct;
  std::string marked;  // empty when the pattern has no word boundary
  std::string prefilter;
  // A text that every match contains (empty when none is known): a run of
  // case-sensitive literal characters required at the top level.
  std::string literal;
};

// The translation, or an error text naming the fault and its character
// position.
std::expected<RegexTranslation, std::string> translate_regex(std::string_view pattern,
                                                             bool case_insensitive);

}  // namespace orvex::runtime
