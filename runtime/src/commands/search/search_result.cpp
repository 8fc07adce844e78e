/*
 * Builds the answer for a root that is never read, keeps counters from wrapping, and turns hits
 * and results into JSON objects.
 */
#include "commands/search/search_result.hpp"

#include <limits>

namespace orvex::runtime {

SearchResult unread_root_result(std::string query, std::string mode) {
  SearchResult result;
  result.skipped_files = 1;
  result.query = std::move(query);
  result.mode = std::move(mode);
  return result;
}

void saturating_increment(std::uint32_t& counter) {
  // The counter stops at 4294967295 instead of wrapping to 0.
  if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
}

protocol::Json to_json(const SearchHit& hit) {
  // The keys are written in ascending bytewise order.
  return protocol::Json{{"col", hit.col},         {"kind", hit.kind}, {"line", hit.line},
              {"mode", hit.mode},       {"path", hit.path}, {"preview", hit.preview}};
}

protocol::Json to_json(const SearchResult& result) {
  protocol::Json hits = protocol::Json::array();
  for (const SearchHit& hit : result.hits) hits.push_back(to_json(hit));
  return protocol::Json{{"hits", std::move(hits)},
              {"mode", result.mode},
              {"query", result.query},
              {"scanned_files", result.scanned_files},
              {"skipped_files", result.skipped_files},
              {"timed_out", result.timed_out},
              {"truncated", result.truncated}};
}

}  // namespace orvex::runtime
