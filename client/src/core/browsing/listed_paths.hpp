// The registry of directory listings the runtime answered: only paths it
// returned may be browsed further. A generation counter, advanced whenever
// the workspace changes, marks answers for an earlier workspace as stale.
// Lock order: AppState, then this registry; nothing waits while it is held.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json.hpp"
#include "support/guarded.hpp"

namespace orvex::client {

struct BrowseEntry {
  std::string path;
  std::string kind;

  bool operator==(const BrowseEntry&) const = default;
};

// What the last read of a file reported: the whole file's digest, and whether
// the content shown was cut at the read limit.
struct ReadMark {
  std::string sha256;
  bool truncated = false;
};

struct BrowseRequest {
  std::string command_id;
  protocol::Json request;
};

struct ListedFields {
  std::map<std::string, std::vector<BrowseEntry>> listed;
  std::map<std::string, ReadMark> reads;
  std::uint64_t browse_seq = 0;
  std::uint64_t listing_generation = 0;
};

class ListedPaths : public Guarded<ListedFields> {};

// The key of the listing that must hold `path`: "." for a name at the top,
// the text before the last "/" otherwise; none for ".", an absolute path, a
// backslash, or an empty, "." or ".." segment.
std::optional<std::string> parent_listing_key(std::string_view path);

// "cmd_desk" in the command id replaced (first occurrence) by "req_desk".
std::string browse_request_id(std::string_view command_id);

// With the registry locked:
bool is_listed_file(const ListedFields& registry, std::string_view path);
std::optional<BrowseRequest> listed_dir_request(ListedFields& registry, std::string_view path);
BrowseRequest build_list_request(ListedFields& registry, std::string_view path);
// A browse request of `type` with `params`, consuming the next id number.
BrowseRequest build_browse_request(ListedFields& registry, std::string_view type, protocol::Json params);
bool record_listing(ListedFields& registry, std::uint64_t generation, const std::string& key,
                    std::vector<BrowseEntry> entries);
bool record_read(ListedFields& registry, std::uint64_t generation, const std::string& path, ReadMark mark);

// Takes the lock itself: forgets every listing and read, advances the
// generation; browse_seq runs on.
void clear_listed_paths(ListedPaths& registry);

}  // namespace orvex::client
