// directory.list: the entries of one workspace folder, optionally its subtree
// down to a depth limit, sorted by path. Only reads; never follows a link.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json.hpp"
#include "commands/files/directory_entry.hpp"
#include "protocol/runtime_error.hpp"

namespace orvex::runtime {

struct DirectoryListing {
  std::vector<DirectoryEntry> entries;  // sorted by path, bytewise
  bool truncated = false;  // at least one more entry was met after max_entries

  bool operator==(const DirectoryListing&) const = default;
};

// {"entries": [...], "truncated": bool}.
protocol::Json to_json(const DirectoryListing& listing);

// The limits of one listing, defaults and caps already applied.
struct ListOptions {
  bool recursive = false;
  bool include_hidden = false;    // list names beginning with "."
  std::uint64_t max_depth = 3;    // the folder's own entries are depth 1
  std::uint64_t max_entries = 1000;
};

// The blocking job. `absolute` and `display` are those of the resolved
// folder ("." for the root). Any failure ends the job; no partial result.
protocol::Result<DirectoryListing> list_directory(const std::string& absolute, std::string_view display,
                                        const ListOptions& options);

}  // namespace orvex::runtime
