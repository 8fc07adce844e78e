/*
 * Splits archive paths and link targets into names and decides, from the names alone and without
 * touching the file system, whether they stay inside the unpack folder. Entry paths go through
 * entry_components; link targets go through link_target_inside, with the set of link paths
 * gathered while unpacking.
 */
#include "update/entry_path.hpp"

namespace orvex::client::update {

namespace {

// Empty pieces from repeated or trailing slashes vanish, and so do "." pieces: "./a//b/." gives a,
// b.
std::vector<std::string_view> pieces(std::string_view path) {
  std::vector<std::string_view> result;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    std::string_view piece = path.substr(0, slash);
    if (!piece.empty() && piece != ".") result.push_back(piece);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return result;
}

}  // namespace

std::optional<std::vector<std::string>> entry_components(std::string_view path) {
  // A path made only of "." and slash pieces, such as "./", passes and gives an empty list.
  if (path.empty() || path.size() > kMaxEntryPath || path.front() == '/') return std::nullopt;
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> components;
  for (std::string_view piece : pieces(path)) {
    if (piece == "..") return std::nullopt;
    components.emplace_back(piece);
  }
  if (components.size() > kMaxEntryDepth) return std::nullopt;
  return components;
}

std::string join_components(const std::vector<std::string>& components) {
  std::string joined;
  for (const auto& name : components) {
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  return joined;
}

bool link_target_inside(const std::vector<std::string>& link_components, std::string_view target,
                        const std::set<std::string>& links) {
  if (target.empty() || target.size() > kMaxEntryPath || target.front() == '/') return false;
  if (target.find('\0') != std::string_view::npos || link_components.empty()) return false;
  // Starts at the link's own folder: for a link at a/b/l, at holds a, b.
  std::vector<std::string> at(link_components.begin(), link_components.end() - 1);
  bool through_link = false;
  for (std::string_view piece : pieces(target)) {
    if (piece == "..") {
      // A ".." at the top would climb out, and one after a link is unknowable. For a link a/l,
      // "../x" walks a, then the top, then x and passes; "../../x" is refused.
      if (at.empty() || through_link) return false;
      at.pop_back();
      continue;
    }
    at.emplace_back(piece);
    if (links.contains(join_components(at))) through_link = true;
  }
  return true;
}

}  // namespace orvex::client::update
