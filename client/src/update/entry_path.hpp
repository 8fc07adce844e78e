// The names an archive may use inside the folder it is unpacked into: entry
// paths relative and without "..", link targets relative and resolving
// inside the folder without climbing out of a link.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::client::update {

inline constexpr std::size_t kMaxEntryPath = 4096;
inline constexpr std::size_t kMaxEntryDepth = 64;

// The path's names, "." pieces and a leading "./" dropped; none for an
// absolute path, a ".." anywhere, a NUL, or a path too long or too deep. An
// empty list names the folder itself.
std::optional<std::vector<std::string>> entry_components(std::string_view path);

std::string join_components(const std::vector<std::string>& components);

// Whether a link at `link_components` with `target` stays inside: the target
// is relative, read from the link's folder it never climbs above the top,
// and no ".." follows a name that is itself a link of the archive (`links`,
// joined paths), whose real depth the names do not show.
bool link_target_inside(const std::vector<std::string>& link_components, std::string_view target,
                        const std::set<std::string>& links);

}  // namespace orvex::client::update
