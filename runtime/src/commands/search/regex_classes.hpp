// Character classes of the code-search regular expressions, computed with
// ICU and written out as explicit ranges for RE2, whose own \w, \d, \s and
// property names are narrower than the dialect accepted here.
#pragma once

#include <unicode/uniset.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::runtime {

// Unicode \w: Alphabetic, marks, decimal numbers, connector punctuation and
// Join_Control. Frozen; shared by every search.
const icu::UnicodeSet& unicode_word_set();

// \d, \s or \w (Nd, White_Space, unicode_word_set); an upper-case letter
// gives the complement.
icu::UnicodeSet perl_class(char32_t letter);

// \p{name} or \p{name=value} (value empty for the one-name form). A bare name
// is a binary property, then a general category, then a script (taken with
// its script extensions). The error text names what was not found.
std::expected<icu::UnicodeSet, std::string> property_class(std::string_view name,
                                                           std::string_view value);

// The ASCII class of "[:name:]" ("alpha", "digit", ...); none for an unknown name.
std::optional<icu::UnicodeSet> ascii_class(std::string_view name);

// Closes `set` under simple case folding when `fold`, complements it when
// `negate` (in this order), and drops the surrogate code points.
void finish_class(icu::UnicodeSet& set, bool fold, bool negate);

// "[...]" listing the set's ranges; a class that matches nothing when the
// set is empty.
std::string class_text(const icu::UnicodeSet& set);

// One character as RE2 pattern text: letters, digits and "_" as themselves,
// anything else as \x{HEX}.
std::string literal_text(char32_t c);

}  // namespace orvex::runtime
