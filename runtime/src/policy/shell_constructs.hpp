// Shell text that is more than plain words: command and process substitution,
// redirection, a background "&", grouping. Such text never counts as an
// allow-listed command, and the commands it hides are judged as well.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex::runtime {

enum class ShellFamily { Posix, Windows };

// True when a piece holds none of "`", "<", ">", "&", "(", ")", "{", "}",
// no line break (only a quote can keep one inside a piece) and, by the POSIX
// rules, no backslash (an escape there can hide a quote or a separator).
// Quotes and comments are not looked at: a shell may read them differently.
bool is_plain_piece(std::string_view piece, ShellFamily family);

// The command texts hidden in `text`: the bodies of (...), {...} and `...`
// with nested bodies cut out, and the stretches that a lone "&" separates.
// Quotes are not looked at. Every byte of `text` other than the brackets and
// those "&" lands in exactly one of them; empty texts are left out. Empty when
// `text` has no bracket, backtick or lone "&".
std::vector<std::string> nested_command_texts(std::string_view text);

}  // namespace orvex::runtime
