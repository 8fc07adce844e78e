// Shell text that is more than plain words: command and process substitution,
// redirection, a background "&", grouping. Such text never counts as an
// allow-listed command, and the commands it hides are judged as well.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex::runtime {

enum class ShellFamily { Posix, Windows };

// True when a piece, read by its shell's quoting rules, holds only plain
// words. Inside single quotes nothing is special (but for bash's $'...',
// where a backslash is); inside double quotes "$(", "${", "`" and, by the
// POSIX rules, a backslash are. Outside quotes: none of "`", "<", ">", "&",
// "(", ")", "{", "}", no line break, and by the POSIX rules no backslash (an
// escape can hide a quote or a separator from the splitter) and no "#"
// inside a word (the tokenizer would end the word there, the shell does
// not). A "#" that starts a word starts a comment, which holds none of those
// characters and no line break (the splitter, misled by a quote in the
// comment, would not have split there). By the Windows rules also: no
// typographic quote (PowerShell reads them as quotes), no "@" before a quote
// (a here-string) and no "--%" (after it quotes do not count).
bool is_plain_piece(std::string_view piece, ShellFamily family);

// The command texts hidden in `text`: the bodies of (...), {...} and `...`
// with nested bodies cut out, and the stretches that a lone "&" separates.
// Quotes are not looked at. Every byte of `text` other than the brackets and
// those "&" lands in exactly one of them; empty texts are left out. Empty when
// `text` has no bracket, backtick or lone "&".
std::vector<std::string> nested_command_texts(std::string_view text);

}  // namespace orvex::runtime
