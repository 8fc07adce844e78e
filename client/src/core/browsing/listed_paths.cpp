/*
 * Keeps the browse registry's rules. A path is browsable only as an entry of the listing stored
 * under its parent key. Each request takes the next browse_seq number for its ids. Listings and
 * reads are stored only while the caller's generation is still the registry's.
 */
#include "browsing/listed_paths.hpp"

namespace orvex::client {
namespace {

// Entries hold full relative paths, so "src/a.txt" is found as path "src/a.txt" in the listing
// stored under "src", and it must also have the asked kind.
bool has_kind(const ListedFields& registry, std::string_view path, std::string_view kind) {
  auto key = parent_listing_key(path);
  if (!key) return false;
  auto listing = registry.listed.find(*key);
  if (listing == registry.listed.end()) return false;
  for (const auto& entry : listing->second) {
    if (entry.path == path && entry.kind == kind) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> parent_listing_key(std::string_view path) {
  // A leading "/" or any "\" is refused before the segments are checked.
  if (path.empty() || path == "." || path.front() == '/' || path.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Every segment is checked, so "a//b", "a/", "./a" and "a/../b" all give none.
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  auto last = path.rfind('/');
  // "README" gives "."; "src/app/main.cpp" gives "src/app".
  return last == std::string_view::npos ? std::string(".") : std::string(path.substr(0, last));
}

std::string browse_request_id(std::string_view command_id) {
  std::string out(command_id);
  // 8 is the length of "cmd_desk"; an id without it is returned unchanged.
  if (auto at = out.find("cmd_desk"); at != std::string::npos) out.replace(at, 8, "req_desk");
  return out;
}

bool is_listed_file(const ListedFields& registry, std::string_view path) { return has_kind(registry, path, "file"); }

std::optional<BrowseRequest> listed_dir_request(ListedFields& registry, std::string_view path) {
  if (!has_kind(registry, path, "dir")) return std::nullopt;
  return build_list_request(registry, path);
}

BrowseRequest build_list_request(ListedFields& registry, std::string_view path) {
  return build_browse_request(registry, "directory.list", protocol::Json{{"path", std::string(path)}});
}

BrowseRequest build_browse_request(ListedFields& registry, std::string_view type, protocol::Json params) {
  // The counter is raised before use, so the first id is "cmd_desk_1" with request_id
  // "req_desk_1".
  ++registry.browse_seq;
  std::string command_id = "cmd_desk_" + std::to_string(registry.browse_seq);
  protocol::Json request = {{"v", "0.1"},
                            {"kind", "request"},
                            {"command_id", command_id},
                            {"request_id", browse_request_id(command_id)},
                            {"type", std::string(type)},
                            {"params", std::move(params)}};
  return {std::move(command_id), std::move(request)};
}

bool record_listing(ListedFields& registry, std::uint64_t generation, const std::string& key,
                    std::vector<BrowseEntry> entries) {
  if (generation != registry.listing_generation) return false;
  // A listing replaces any earlier one stored under the same key.
  registry.listed[key] = std::move(entries);
  return true;
}

bool record_read(ListedFields& registry, std::uint64_t generation, const std::string& path, ReadMark mark) {
  if (generation != registry.listing_generation) return false;
  registry.reads[path] = std::move(mark);
  return true;
}

void clear_listed_paths(ListedPaths& registry) {
  auto locked = registry.lock();
  auto listed = std::move(locked->listed);
  auto reads = std::move(locked->reads);
  locked->listed.clear();
  locked->reads.clear();
  // Raising the generation makes every request prepared before this call record nothing when its
  // answer returns.
  ++locked->listing_generation;
}

}  // namespace orvex::client
