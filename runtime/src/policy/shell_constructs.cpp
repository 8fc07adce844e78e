#include "policy/shell_constructs.hpp"

#include <cstddef>

namespace orvex::runtime {

namespace {

// A character that makes text outside quotes more than plain words.
bool construct_outside_quotes(char c, ShellFamily family) {
  switch (c) {
    case '`': case '<': case '>': case '&': case '(': case ')': case '{': case '}': case '\n': case '\r':
      return true;
    case '\\':
      return family == ShellFamily::Posix;
    default:
      return false;
  }
}

// U+2018..U+201E: single and double typographic quotes.
bool has_typographic_quote(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i)
    if (text[i] == '\xE2' && text[i + 1] == '\x80' && text[i + 2] >= '\x98' && text[i + 2] <= '\x9E')
      return true;
  return false;
}

bool word_starts_at(std::string_view piece, std::size_t i) {
  return i == 0 || piece[i - 1] == ' ' || piece[i - 1] == '\t';
}

// A comment runs to the end of the piece.
bool plain_comment(std::string_view comment, ShellFamily family) {
  for (const char c : comment)
    if (construct_outside_quotes(c, family)) return false;
  return true;
}

bool plain_in_double_quotes(std::string_view piece, std::size_t i, ShellFamily family) {
  const char c = piece[i];
  if (c == '`' || (c == '\\' && family == ShellFamily::Posix)) return false;
  const char next = i + 1 < piece.size() ? piece[i + 1] : '\0';
  return !(c == '$' && (next == '(' || next == '{'));
}

// Windows rules, outside quotes: a here-string or the stop-parsing token.
bool windows_special_at(std::string_view piece, std::size_t i) {
  const char next = i + 1 < piece.size() ? piece[i + 1] : '\0';
  if (piece[i] == '@' && (next == '"' || next == '\'')) return true;
  return piece.substr(i).starts_with("--%");
}

enum class Quote { None, Single, Ansi, Double };

}  // namespace

bool is_plain_piece(std::string_view piece, ShellFamily family) {
  const bool posix = family == ShellFamily::Posix;
  if (!posix && has_typographic_quote(piece)) return false;
  Quote quote = Quote::None;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    switch (quote) {
      case Quote::Single:
        if (c == '\'') quote = Quote::None;
        continue;
      case Quote::Ansi:
        if (c == '\\') return false;
        if (c == '\'') quote = Quote::None;
        continue;
      case Quote::Double:
        if (c == '"') quote = Quote::None;
        else if (!plain_in_double_quotes(piece, i, family)) return false;
        continue;
      case Quote::None:
        break;
    }
    if (c == '\'') {
      quote = posix && i > 0 && piece[i - 1] == '$' ? Quote::Ansi : Quote::Single;
    } else if (c == '"') {
      quote = Quote::Double;
    } else if (c == '#' && word_starts_at(piece, i)) {
      return plain_comment(piece.substr(i), family);
    } else if ((c == '#' && posix) || construct_outside_quotes(c, family) ||
               (!posix && windows_special_at(piece, i))) {
      return false;
    }
  }
  return true;
}

namespace {

// "&&", and "&" next to a redirection ("2>&1", "&>file"), separate nothing here.
bool lone_ampersand(std::string_view text, std::size_t i) {
  const char before = i > 0 ? text[i - 1] : '\0';
  const char after = i + 1 < text.size() ? text[i + 1] : '\0';
  return before != '&' && after != '&' && before != '<' && before != '>' && after != '>';
}

char closer_of(char opener) {
  switch (opener) {
    case '(': return ')';
    case '{': return '}';
    default: return '`';
  }
}

// The texts being collected and the brackets open around the current one.
// Brackets and cutting "&" are dropped; a text gets its slot with its first
// byte, so empty bodies cost nothing.
class Collector {
 public:
  void add(char c) {
    Level& level = levels_.back();
    if (level.slot == kNone) {
      level.slot = texts_.size();
      texts_.emplace_back();
    }
    texts_[level.slot].push_back(c);
  }

  void open(char opener) { levels_.push_back({closer_of(opener), kNone}); }

  // Closes the innermost bracket when `c` is its closer.
  bool close(char c) {
    if (levels_.size() < 2 || levels_.back().closer != c) return false;
    levels_.pop_back();
    return true;
  }

  void cut() { levels_.back().slot = kNone; }

  std::vector<std::string> take() { return std::move(texts_); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Level {
    char closer;       // of the bracket that opened it; none for the line itself
    std::size_t slot;  // its current text, kNone before its first byte
  };

  std::vector<std::string> texts_;
  std::vector<Level> levels_{{'\0', kNone}};
};

}  // namespace

std::vector<std::string> nested_command_texts(std::string_view text) {
  if (text.find_first_of("(){}`&") == std::string_view::npos) return {};
  Collector collector;
  bool found = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '`' && collector.close(c)) continue;
    if (c == '(' || c == '{' || c == '`') {
      collector.open(c);
      found = true;
    } else if ((c == ')' || c == '}') && collector.close(c)) {
      continue;
    } else if (c == '&' && lone_ampersand(text, i)) {
      collector.cut();
      found = true;
    } else {
      collector.add(c);
    }
  }
  if (!found) return {};
  return collector.take();
}

}  // namespace orvex::runtime
