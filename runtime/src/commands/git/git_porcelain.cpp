/*
 * Parses `git status --porcelain=v2 --branch` output into a GitStatus. parse_status_porcelain
 * splits the text with output_lines and hands each line to read_line, which chooses the branch
 * header, the ahead/behind counts or an entry kind by the line's prefix. Changed entries go to
 * read_changed_entry, which finds the path by skipping a fixed number of fields. Fields are split
 * at any character with the Unicode White_Space property, decoded from UTF-8 with ICU, so an
 * ill-formed sequence counts as a non-blank character. clean is set only after every line is read,
 * from whether any entry was collected.
 */
#include "commands/git/git_porcelain.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>

namespace orvex::runtime {

namespace {

struct CharAt {
  std::size_t length = 0;
  bool white = false;  // of the Unicode White_Space property
};

CharAt char_at(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto next = static_cast<std::int32_t>(at);
  UChar32 c;
  // U8_NEXT moves next past one code point, or past an ill-formed sequence while setting c
  // negative. The length is that advance, which is at least one byte inside the text, so the loops
  // that call this always move forward.
  U8_NEXT(bytes, next, static_cast<std::int32_t>(text.size()), c);
  return {static_cast<std::size_t>(next) - at, c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)};
}

std::size_t skip_white(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const CharAt c = char_at(text, at);
    if (!c.white) break;
    at += c.length;
  }
  return at;
}

std::size_t skip_field(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const CharAt c = char_at(text, at);
    if (c.white) break;
    at += c.length;
  }
  return at;
}

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> found;
  // Each pass skips blanks, then takes one run of non-blanks. For example " A  bc" yields "A" and
  // "bc", and an all-blank text yields nothing.
  for (std::size_t at = skip_white(text, 0); at < text.size(); at = skip_white(text, at)) {
    const std::size_t end = skip_field(text, at);
    found.push_back(text.substr(at, end - at));
    at = end;
  }
  return found;
}

// The text after the first `count` fields of `rest` and the one blank after
// them, when there is any.
std::optional<std::string_view> text_after_fields(std::string_view rest, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    at = skip_white(rest, at);
    if (at == rest.size()) return std::nullopt;
    at = skip_field(rest, at);
  }
  // With no text after the last counted field, the line has no path and no entry is made. For
  // count 7 and " .M N... 100644 100644 100644 h1 h2 a b.txt", the walk stops at the space after
  // h2.
  if (at == rest.size()) return std::nullopt;
  // Only this one separator is dropped, so the earlier example returns "a b.txt": spaces and
  // leading blanks inside a path survive.
  at += char_at(rest, at).length;  // the blank that ends the last field
  if (at >= rest.size()) return std::nullopt;
  return rest.substr(at);
}

// A count of "# branch.ab": an optional sign, then decimal digits; anything
// else, or a value out of range, reads as 0.
std::int64_t count_value(std::string_view text) {
  // from_chars accepts a leading '-' itself, so only '+' is stripped here. For example "7" gives 7
  // and "-2" gives -2, while "+-2", "7a", "" and a value beyond the int64 range all give 0.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return 0;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return 0;
  return value;
}

void read_ahead_behind(std::string_view rest, GitStatus& status) {
  status.ahead = 0;
  status.behind = 0;
  // Both counts are reset to 0 first, so a branch.ab line always sets them, and a later token of
  // the same sign overwrites an earlier one. For "+2 -1", ahead is 2 and behind is 1.
  for (std::string_view token : fields(rest)) {
    if (token.starts_with('+')) status.ahead = count_value(token.substr(1));
    else if (token.starts_with('-')) status.behind = count_value(token.substr(1));
  }
}

// Kinds "1", "2" and "u": XY first, the path after the kind's fields.
void read_changed_entry(std::string_view line, GitStatus& status) {
  const std::string_view rest = line.substr(1);
  const auto rest_fields = fields(rest);
  const std::string_view xy = rest_fields.empty() ? std::string_view("..") : rest_fields.front();
  // Number of fields before the path, XY included: 7 for kind 1, 8 for kind 2 (which adds Xscore),
  // and 9 for u (three modes and three hashes).
  const std::size_t count = line.front() == '1' ? 7 : line.front() == '2' ? 8 : 9;
  auto path = text_after_fields(rest, count);
  if (!path) return;
  // A rename entry prints "<path>\t<origPath>". Only the text before the first tab is kept, or the
  // whole text when there is no tab.
  if (line.front() == '2') path = path->substr(0, path->find('\t'));
  auto [index, worktree] = split_xy(xy);
  status.files.push_back({std::string(*path), std::move(index), std::move(worktree)});
}

void read_line(std::string_view line, GitStatus& status) {
  constexpr std::string_view kHead = "# branch.head ";
  constexpr std::string_view kUpstream = "# branch.upstream ";
  constexpr std::string_view kAheadBehind = "# branch.ab ";
  // Lines are tested in this order so that the branch head, upstream and ab lines are taken before
  // the catch-all '#' skip. The head name is kept as printed, rest of line included.
  if (line.starts_with(kHead)) status.branch = line.substr(kHead.size());
  else if (line.starts_with(kUpstream)) status.upstream = line.substr(kUpstream.size());
  else if (line.empty()) return;
  else if (line.starts_with(kAheadBehind)) read_ahead_behind(line.substr(kAheadBehind.size()), status);
  else if (line.starts_with('#')) return;
  else if (line.starts_with("? ")) status.files.push_back({std::string(line.substr(2)), "?", "?"});
  else if (line.starts_with("! ")) status.files.push_back({std::string(line.substr(2)), "!", "!"});
  else if (line.starts_with('1') || line.starts_with('2') || line.starts_with('u'))
    read_changed_entry(line, status);
}

}  // namespace

protocol::Json GitStatusEntry::to_json() const {
  return protocol::Json{{"index", index}, {"path", path}, {"worktree", worktree}};
}

protocol::Json GitStatus::to_json() const {
  protocol::Json entries = protocol::Json::array();
  for (const GitStatusEntry& entry : files) entries.push_back(entry.to_json());
  protocol::Json value{{"branch", branch}, {"clean", clean}, {"files", std::move(entries)}};
  // These tests check has_value, so an ahead or behind count of 0 is still written. An absent
  // value is left out rather than written as null.
  if (upstream) value["upstream"] = *upstream;
  if (ahead) value["ahead"] = *ahead;
  if (behind) value["behind"] = *behind;
  return value;
}

std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    // Only one "\r" before each "\n" is dropped, so CRLF output reads like LF output. A last line
    // without "\n" keeps any "\r" it has.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::pair<std::string, std::string> split_xy(std::string_view xy) {
  std::string first = ".";
  std::string second = ".";
  if (!xy.empty()) {
    // XY is split by code point, not by byte, so a multi-byte first column stays whole. For
    // example "M." gives "M" and ".", and "" gives "." and ".".
    const std::size_t length = char_at(xy, 0).length;
    first = xy.substr(0, length);
    if (length < xy.size()) second = xy.substr(length, char_at(xy, length).length);
  }
  return {std::move(first), std::move(second)};
}

GitStatus parse_status_porcelain(std::string_view text) {
  GitStatus status;
  for (std::string_view line : output_lines(text)) read_line(line, status);
  status.clean = status.files.empty();
  return status;
}

}  // namespace orvex::runtime
