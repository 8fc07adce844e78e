// The records of a code search: one hit and the whole result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/json.hpp"

namespace orvex::runtime {

struct SearchHit {
  std::string path;     // display path, "/"-separated, relative to the workspace root
  std::uint32_t line = 0;  // 1-based
  std::uint32_t col = 0;   // 1-based, in characters
  std::string preview;  // the line with its context lines, cut to the preview limit
  std::string kind;     // "definition", "reference" or "other"
  std::string mode;     // "literal", "regex" or "symbol"

  bool operator==(const SearchHit&) const = default;
};

struct SearchResult {
  std::vector<SearchHit> hits;  // sorted by path, line, col
  std::uint32_t scanned_files = 0;
  std::uint32_t skipped_files = 0;
  bool truncated = false;
  bool timed_out = false;
  std::string query;
  std::string mode;

  bool operator==(const SearchResult&) const = default;
};

// The answer for a search root that is never read: no hits, nothing
// scanned, one skipped.
SearchResult unread_root_result(std::string query, std::string mode);

// Adds 1 unless the counter is at its maximum.
void saturating_increment(std::uint32_t& counter);

// Objects with their keys in ascending bytewise order.
protocol::Json to_json(const SearchHit& hit);
protocol::Json to_json(const SearchResult& result);

}  // namespace orvex::runtime
