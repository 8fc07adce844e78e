// Splitting a shell command line into simple commands: pieces between
// separators, words of a piece, shell wrappers (bash -c, cmd /c,
// powershell -Command) unwrapped so that the inner command is judged.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "policy/risk_patterns.hpp"
#include "policy/shell_constructs.hpp"

namespace orvex::runtime {

// Pieces of `text` between "&&", "||", "|", ";", LF and CR standing outside
// quotes; quotes stay in the pieces; no escape character; each piece trimmed
// of Unicode white space; empty pieces dropped.
std::vector<std::string_view> split_segments(std::string_view text);

// Words of a piece: quotes removed, white space outside quotes separates,
// never an empty word. With `comments`, a "#" outside quotes ends the scan.
std::vector<std::string> tokenize_segment(std::string_view piece, bool comments);

// The one word that a shell wrapper runs, or none.
std::optional<std::string> unwrap_wrapper(const std::vector<std::string>& words,
                                          std::span<const std::string_view> names,
                                          std::span<const std::string_view> flags);

// The command that `words` name, or none when there are no words.
std::optional<CommandSegment> normalize_program(std::vector<std::string> words);

// Simple commands of a line by the POSIX or the Windows rules, wrappers
// unwrapped, in order. With `plain` false every command is marked not plain.
std::vector<CommandSegment> split_posix(std::string_view text, bool plain = true);
std::vector<CommandSegment> split_windows(std::string_view text, bool plain = true);

// The same commands handed to `visit` one by one, as they are found. True
// when every piece, those of inner lines included, is plain
// (is_plain_piece).
using SegmentVisitor = std::function<void(CommandSegment&&)>;
bool visit_segments(ShellFamily family, std::string_view text, bool plain, const SegmentVisitor& visit);

}  // namespace orvex::runtime
