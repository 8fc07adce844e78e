// run_search from the command line, for hyperfine side by side with rg and
// grep: prints one "path:line:col:preview" line per hit, then the counters
// on standard error.
//   search_run ROOT QUERY [literal|regex|symbol] [-i] [--max-matches N] [--timeout-ms N] [--threads N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/search/search_walk.hpp"
#include "workspace/workspace_root.hpp"

using namespace orvex::runtime;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: search_run ROOT QUERY [literal|regex|symbol] [-i] [--max-matches N] [--timeout-ms N] [--threads N]\n");
    return 2;
  }
  SearchMode mode = SearchMode::Literal;
  bool case_sensitive = true;
  // Starts from the default limits and raises only the four size limits to their caps; context and
  // the other fields keep their defaults.
  SearchLimits limits;
  limits.max_matches = kSearchLimitCaps.max_matches;
  limits.max_matches_per_file = kSearchLimitCaps.max_matches_per_file;
  limits.max_files = kSearchLimitCaps.max_files;
  limits.max_file_bytes = kSearchLimitCaps.max_file_bytes;
  std::chrono::milliseconds timeout{60'000};
  SearchRun run;
  // Options follow ROOT and QUERY. A flag that takes a value is consumed only when a value
  // follows, and a non-numeric value reads as 0. Any other word is tried as a mode name and
  // ignored if it is not one.
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-i") case_sensitive = false;
    else if (arg == "--max-matches" && i + 1 < argc) limits.max_matches = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    else if (arg == "--timeout-ms" && i + 1 < argc) timeout = std::chrono::milliseconds(std::atoll(argv[++i]));
    else if (arg == "--threads" && i + 1 < argc) run.max_threads = static_cast<std::size_t>(std::atoll(argv[++i]));
    else if (auto parsed = parse_search_mode(arg)) mode = *parsed;
  }
  auto root = validate_workspace_root(argv[1], RootRules{});
  if (!root) {
    std::fprintf(stderr, "%s\n", root.error().message.c_str());
    return 2;
  }
  // Symbol mode always searches case-sensitively, so -i has no effect with it.
  auto pattern = compile_search_pattern(mode, argv[2], mode == SearchMode::Symbol || case_sensitive);
  if (!pattern) {
    std::fprintf(stderr, "%s\n", pattern.error().message.c_str());
    return 2;
  }
  auto result = run_search(*root, *root, ".", argv[2], std::nullopt, *pattern, limits, timeout, run);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message.c_str());
    return 1;
  }
  // All hit lines are gathered into one string and written with one call.
  std::string out;
  for (const SearchHit& hit : result->hits) {
    out += hit.path + ":" + std::to_string(hit.line) + ":" + std::to_string(hit.col) + ":" + hit.preview + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  // truncated and timed_out print as 0 or 1. The exit status is 1 only when the search itself
  // fails, 2 for a bad root or pattern, and 0 otherwise, even with no hits.
  std::fprintf(stderr, "hits %zu scanned %u skipped %u truncated %d timed_out %d\n", result->hits.size(),
               result->scanned_files, result->skipped_files, result->truncated, result->timed_out);
  return 0;
}
