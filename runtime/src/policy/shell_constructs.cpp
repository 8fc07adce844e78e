#include "policy/shell_constructs.hpp"

#include <cstddef>

namespace orvex::runtime {

bool is_plain_piece(std::string_view piece, ShellFamily family) {
  for (const char c : piece) {
    switch (c) {
      case '`': case '<': case '>': case '&': case '(': case ')': case '{': case '}': case '\n': case '\r':
        return false;
      case '\\':
        if (family == ShellFamily::Posix) return false;
        break;
      default:
        break;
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
