/*
 * Breaks a shell line into the simple commands it runs. split_segments cuts the line at separators
 * outside quotes, tokenize_segment turns each piece into words, unwrap_wrapper yields the inner
 * line of a shell wrapper, and normalize_program reduces the first word to a lower-case program
 * name. visit_segments drives these on an explicit stack, putting each inner line in place of its
 * wrapper.
 */
#include "policy/command_split.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "policy/ascii_text.hpp"
#include "policy/shell_constructs.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

// Byte length of the White_Space character that starts at `i`, else 0.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  // Bytes past the end read as 0, which matches no accepted lead byte, so a multi-byte sequence
  // cut short by the end of the text is not white space.
  const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<std::uint8_t>(text[k]) : 0; };
  const std::uint8_t b0 = byte(i);
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
  const std::uint8_t b1 = byte(i + 1);
  if (b0 == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  const std::uint8_t b2 = byte(i + 2);
  if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80)  // U+2000..U+200A, U+2028, U+2029, U+202F
    return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
  if (b0 == 0xE2 && b1 == 0x81) return b2 == 0x9F ? 3 : 0;  // U+205F
  if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

// Exact comparison: callers pass an already lowered word, so every list entry below must stay
// lower case.
bool contains(std::span<const std::string_view> list, std::string_view lower_word) {
  return std::find(list.begin(), list.end(), lower_word) != list.end();
}

constexpr std::array<std::string_view, 5> kPosixWrappers = {"bash", "sh", "zsh", "dash", "ksh"};
constexpr std::array<std::string_view, 1> kPosixFlags = {"-c"};
constexpr std::array<std::string_view, 2> kCmdWrappers = {"cmd", "cmd.exe"};
constexpr std::array<std::string_view, 2> kCmdFlags = {"/c", "/k"};
constexpr std::array<std::string_view, 4> kPowerShellWrappers = {"powershell", "powershell.exe", "pwsh",
                                                                 "pwsh.exe"};
constexpr std::array<std::string_view, 2> kPowerShellFlags = {"-command", "-c"};

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of a drive ("c:") or UNC ("\\server\share") prefix.
std::size_t windows_prefix_length(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0])) return 2;
  // For UNC paths, the prefix is the two leading separators, the server name, one separator and
  // the share name; for "\\srv\share\x.exe" that is 11 bytes, leaving "\x.exe".
  if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return 0;
  std::size_t end = 2;
  for (int part = 0; part < 2; ++part) {  // server, then share
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (part == 0 && end < path.size()) ++end;
  }
  return end;
}

// File stem by Windows path rules: the last component after any drive or UNC
// prefix, without its last extension; ".." and names whose only dot leads keep
// their dots. None when there is no component.
std::optional<std::string_view> windows_file_stem(std::string_view path) {
  // For the lowered "c:\tools\pwsh.exe" the drive is skipped, the name is "pwsh.exe" and the stem
  // is "pwsh"; ".profile" keeps its leading dot and "a.b.c" becomes "a.b".
  std::string_view rest = path.substr(windows_prefix_length(path));
  while (!rest.empty() && is_separator(rest.back())) rest.remove_suffix(1);
  const std::string_view name = last_path_component(rest);
  if (name.empty()) return std::nullopt;
  if (name == "..") return name;
  const auto dot = name.rfind('.');
  return (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
}

std::optional<std::string> posix_inner_line(const std::vector<std::string>& words) {
  return unwrap_wrapper(words, kPosixWrappers, kPosixFlags);
}

bool encoded_command_flag(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& word) {
    // Matches "-enc" exactly or any word beginning with "-encodedc", case-insensitively; such a
    // PowerShell line is not unwrapped and is judged as PowerShell with its arguments.
    return ascii_iequals(word, "-enc") || ascii_istarts_with(word, "-encodedc");
  });
}

std::optional<std::string> windows_inner_line(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  const std::string program = ascii_lowered(words.front());
  const std::string stem(windows_file_stem(program).value_or(program));
  if (stem == "cmd" || stem == "cmd.exe") return unwrap_wrapper(words, kCmdWrappers, kCmdFlags);
  if (contains(kPowerShellWrappers, stem) && !encoded_command_flag(words))
    return unwrap_wrapper(words, kPowerShellWrappers, kPowerShellFlags);
  return std::nullopt;
}

// A line whose pieces are being turned into commands. Inner lines of wrappers
// are handled on an explicit stack, so deep nesting cannot exhaust the call stack.
struct Frame {
  std::string owned;  // an inner line; the outermost frame views the caller's text
  std::vector<std::string_view> pieces;
  std::size_t next = 0;
  bool plain = true;
};

}  // namespace

bool visit_segments(ShellFamily family, std::string_view text, bool plain, const SegmentVisitor& visit) {
  const bool posix = family == ShellFamily::Posix;
  bool all_plain = true;
  // Frames live behind unique_ptr so that growing the vector never moves a frame's owned string;
  // such a move could relocate short-string contents and leave the views in pieces dangling.
  std::vector<std::unique_ptr<Frame>> stack;
  stack.push_back(std::make_unique<Frame>(Frame{{}, split_segments(text), 0, plain}));
  while (!stack.empty()) {
    Frame& frame = *stack.back();
    if (frame.next == frame.pieces.size()) {
      stack.pop_back();
      continue;
    }
    // The cursor advances before a child frame is pushed, so once the inner line's frame is popped
    // the parent resumes with its next piece.
    const std::string_view piece = frame.pieces[frame.next++];
    const bool piece_plain = frame.plain && is_plain_piece(piece, family);
    all_plain = all_plain && piece_plain;
    std::vector<std::string> words = tokenize_segment(piece, posix);
    // A wrapper piece is replaced by its inner line and is not visited itself: for bash -c "rm x
    // && ls" the inner line splits into rm and ls, which are visited in that order.
    if (std::optional<std::string> inner = posix ? posix_inner_line(words) : windows_inner_line(words)) {
      auto child = std::make_unique<Frame>(Frame{std::move(*inner), {}, 0, piece_plain});
      child->pieces = split_segments(child->owned);
      stack.push_back(std::move(child));
      continue;
    }
    // A piece with no words, such as a POSIX piece that is only a "#" comment, gives no segment,
    // but its plainness still counts.
    if (std::optional<CommandSegment> segment = normalize_program(std::move(words))) {
      segment->plain = piece_plain;
      visit(std::move(*segment));
    }
  }
  return all_plain;
}

std::vector<std::string_view> split_segments(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  const auto end_piece = [&](std::size_t end, std::size_t next_start) {
    const std::string_view piece = text::trim_unicode_white_space(text.substr(start, end - start));
    if (!piece.empty()) pieces.push_back(piece);
    start = next_start;
  };
  char quote = '\0';
  // Quotes only stop separators from acting; a backslash escapes nothing, and an unclosed quote
  // keeps the rest of the text in the last piece.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if ((c == '&' || c == '|') && i + 1 < text.size() && text[i + 1] == c) {
      end_piece(i, i + 2);
      ++i;
    } else if (c == '|' || c == ';' || c == '\n' || c == '\r') {
      end_piece(i, i + 1);
    }
  }
  end_piece(text.size(), text.size());
  return pieces;
}

std::vector<std::string> tokenize_segment(std::string_view piece, bool comments) {
  std::vector<std::string> words;
  std::string word;
  const auto end_word = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  bool in_double = false;
  bool in_single = false;
  for (std::size_t i = 0; i < piece.size();) {
    const char c = piece[i];
    // Quotes toggle without ending the word, so a"b c"d is the single word ab cd, and "" on its
    // own adds no word.
    if (c == '\'' && !in_double) {
      in_single = !in_single;
    } else if (c == '"' && !in_single) {
      in_double = !in_double;
    } else if (in_single || in_double) {
      word.push_back(c);
    } else if (const std::size_t blank = white_space_at(piece, i)) {
      end_word();
      i += blank;
      continue;
    } else if (comments && c == '#') {
      break;
    } else {
      word.push_back(c);
    }
    ++i;
  }
  end_word();
  return words;
}

std::optional<std::string> unwrap_wrapper(const std::vector<std::string>& words,
                                          std::span<const std::string_view> names,
                                          std::span<const std::string_view> flags) {
  // Every word must be non-empty, as tokenize_segment ensures, because word.front() is read below.
  if (words.size() < 2) return std::nullopt;
  const std::string base = ascii_lowered(last_path_component(words.front()));
  if (!contains(names, base)) return std::nullopt;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool has_next = i + 1 < words.size();
    if (std::any_of(flags.begin(), flags.end(), [&](std::string_view f) { return ascii_iequals(word, f); }))
      return has_next ? std::optional<std::string>(words[i + 1]) : std::nullopt;
    // An option before the flag is skipped when another word follows it: bash -x -c ls yields ls,
    // while bash script.sh yields none because a plain word ends the search.
    if ((word.front() == '-' || word.front() == '/') && has_next) continue;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<CommandSegment> normalize_program(std::vector<std::string> words) {
  if (words.empty()) return std::nullopt;
  CommandSegment segment;
  segment.program = ascii_lowered(last_path_component(words.front()));
  // Only the first matching suffix is removed: "C:\Tools\Git.EXE" becomes git and x.bat.exe
  // becomes x.bat; the arguments keep their case.
  for (std::string_view suffix : {".exe", ".cmd", ".bat"}) {
    if (segment.program.ends_with(suffix)) {
      segment.program.resize(segment.program.size() - suffix.size());
      break;
    }
  }
  words.erase(words.begin());
  segment.args = std::move(words);
  return segment;
}

namespace {

std::vector<CommandSegment> collect_segments(ShellFamily family, std::string_view text, bool plain) {
  std::vector<CommandSegment> segments;
  // The line-wide plain result of visit_segments is dropped here; each segment keeps its own plain
  // flag.
  visit_segments(family, text, plain, [&](CommandSegment&& s) { segments.push_back(std::move(s)); });
  return segments;
}

}  // namespace

std::vector<CommandSegment> split_posix(std::string_view text, bool plain) {
  return collect_segments(ShellFamily::Posix, text, plain);
}

// Windows rules: "#" is no comment, and cmd and PowerShell wrappers are recognised by the
// program's file stem.
std::vector<CommandSegment> split_windows(std::string_view text, bool plain) {
  return collect_segments(ShellFamily::Windows, text, plain);
}

}  // namespace orvex::runtime
