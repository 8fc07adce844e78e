/*
 * Turns paths met during a delete into workspace-relative display texts and decides which displays
 * a delete must keep. relative_display strips the root's components and refuses any "." or ".."
 * left after them. is_protected_delete_entry lower-cases each remaining component, refuses
 * protected folder names at any depth and refuses key-like names only in last place.
 */
#include "commands/files/delete_paths.hpp"

#include <algorithm>
#include <vector>

#include "platform/fd_path.hpp"
#include "text/full_lower_case.hpp"
#include "text/unicode.hpp"

namespace orvex::runtime {

namespace {

// The lower-cased pieces of a relative display, without empty and "." pieces.
std::vector<std::string> lowered_pieces(std::string_view relative) {
  std::vector<std::string> out;
  // Only "/" and "." pieces are dropped, so "a/./B.PEM" gives {"a", "b.pem"}.
  for (std::string_view piece : platform::path_components(relative)) {
    if (piece != "/" && piece != ".") out.push_back(text::full_lower_case(piece));
  }
  return out;
}

bool is_protected_name(const std::string& piece) {
  return piece == ".git" || piece == ".ssh" || piece == ".orvex";
}

bool is_key_like(const std::string& last) {
  if (last.size() >= 4 && (last.ends_with(".pem") || last.ends_with(".key"))) return true;
  return last.size() >= 6 && last.starts_with("id_rsa");
}

}  // namespace

std::optional<std::string> relative_display(std::string_view root, std::string_view path) {
  const std::vector<std::string_view> prefix = platform::path_components(root);
  const std::vector<std::string_view> all = platform::path_components(path);
  if (all.size() < prefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (all[i] != prefix[i]) return std::nullopt;
  }
  std::string out;
  for (std::size_t i = prefix.size(); i < all.size(); ++i) {
    // A "." or ".." after the root could point outside it, so no display is made.
    if (all[i] == "." || all[i] == ".." || all[i] == "/") return std::nullopt;
    if (!out.empty()) out += '/';
    out += text::utf8_lossy(all[i]);
  }
  // The root itself leaves nothing behind and is shown as ".".
  return out.empty() ? std::string(".") : out;
}

bool is_protected_delete_entry(std::string_view relative) {
  if (relative.empty() || relative.find('\0') != std::string_view::npos ||
      relative.find('\\') != std::string_view::npos) {
    return true;
  }
  const std::vector<std::string> pieces = lowered_pieces(relative);
  // A text made only of "." pieces, such as ".", is not refused here.
  if (pieces.empty()) return false;
  for (const std::string& piece : pieces) {
    if (is_protected_name(piece)) return true;
  }
  // Key-like names count only in last place: "x.key/a" passes, while "a/x.key" is refused.
  return is_key_like(pieces.back());
}

}  // namespace orvex::runtime
