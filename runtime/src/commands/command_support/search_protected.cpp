/*
 * Decides which folders a code search walk skips and which display paths count as protected. Paths
 * are split on "/" and each component is compared after folding ASCII letters only; every other
 * byte, UTF-8 included, is compared as it is.
 */
#include "commands/command_support/search_protected.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace orvex::runtime {

namespace {

constexpr std::array<std::string_view, 7> kSkippedDirNames = {
    "node_modules", "target", "dist", ".git", ".venv", "__pycache__", ".orvex"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded, so `lower` must already be lowercase. A size mismatch fails at once.
bool equals_ascii_ci(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

// Calls `visit` for each non-empty "/"-separated component until it returns true.
template <typename Visit>
bool any_component(std::string_view path, Visit visit) {
  std::size_t start = 0;
  // The `<=` lets the part after the last slash be visited. Empty parts from a leading, doubled or
  // trailing slash are skipped, so "a//b/" visits "a" and "b".
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && visit(part)) return true;
    start = slash + 1;
  }
  return false;
}

// Gives the last non-empty component, so "src/.env/" yields ".env" and an empty path yields empty.
std::string_view last_component(std::string_view path) {
  std::string_view last;
  any_component(path, [&](std::string_view part) {
    last = part;
    return false;
  });
  return last;
}

bool is_protected_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = ascii_lower(c);
  const std::string_view text = lower;
  if (text == ".env") return true;
  // ".env.local" matches here; ".envrc" does not, since it lacks the dot after "env".
  if (text.size() > 4 && text.starts_with(".env.")) return true;
  if (text.size() < 4) return false;
  // ".pem" alone, at four characters, matches as well, as do names like "server.KEY" once folded.
  if (text.ends_with(".pem") || text.ends_with(".key")) return true;
  // Both "id_rsa" and "id_rsa.pub" match.
  return text.size() >= 6 && text.starts_with("id_rsa");
}

}  // namespace

bool is_skipped_dir_name(std::string_view name) {
  for (std::string_view skipped : kSkippedDirNames) {
    if (equals_ascii_ci(name, skipped)) return true;
  }
  return false;
}

bool is_protected_search_path(std::string_view display) {
  // "." stands for the workspace root itself and is never protected.
  if (display == ".") return false;
  const bool protected_folder = any_component(display, [](std::string_view part) {
    return equals_ascii_ci(part, ".ssh") || equals_ascii_ci(part, ".orvex");
  });
  return protected_folder || is_protected_name(last_component(display));
}

// Any single component is enough, so "src/node_modules/x" matches, and so does "Dist/a" through
// case folding.
bool path_component_matches(std::string_view display) {
  return any_component(display, [](std::string_view part) {
    return part != "." && is_skipped_dir_name(part);
  });
}

}  // namespace orvex::runtime
