// The search job in-process (no process start, no protocol) over the tree
// that search_bench.sh prepares, one benchmark per query of that script.
//   search_bench TREE [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "commands/search/search_walk.hpp"
#include "workspace/workspace_root.hpp"

using namespace orvex::runtime;

namespace {

// Set by main before any benchmark runs; every run searches from it.
std::string tree;  // canonical root of the searched tree

SearchLimits widest_limits() {
  SearchLimits limits = kSearchLimitCaps;
  // The largest caps the search allows, with no context lines, so each hit carries only its own
  // line.
  limits.context_before = limits.context_after = 0;
  return limits;
}

void run(benchmark::State& state, SearchMode mode, const std::string& query, bool case_sensitive) {
  // Compiled once, outside the timed loop; a pattern that fails to compile skips the benchmark
  // with its message.
  auto pattern = compile_search_pattern(mode, query, case_sensitive);
  if (!pattern) {
    state.SkipWithError(pattern.error().message.c_str());
    return;
  }
  std::size_t hits = 0, scanned = 0;
  for (auto _ : state) {
    // The tree is passed as both of the first two arguments, with "." as the path and a 60-second
    // timeout.
    auto result = run_search(tree, tree, ".", query, std::nullopt, *pattern, widest_limits(),
                             std::chrono::seconds(60));
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      return;
    }
    hits = result->hits.size();
    scanned = result->scanned_files;
  }
  // The counters report the last iteration's hits and scanned files.
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["files"] = static_cast<double>(scanned);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: search_bench TREE [benchmark flags]\n");
    return 2;
  }
  auto root = validate_workspace_root(argv[1], RootRules{});
  if (!root) {
    std::fprintf(stderr, "%s\n", root.error().message.c_str());
    return 2;
  }
  tree = *root;
  // Registered before Initialize, which then reads the benchmark flags; the case-insensitive run
  // queries in capitals, so matches of the lowercase name come only through case folding.
  benchmark::RegisterBenchmark("Literal", run, SearchMode::Literal, "kmalloc_array", true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LiteralCaseInsensitive", run, SearchMode::Literal, "KMALLOC_ARRAY", false)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("RegexLiteralSuffix", run, SearchMode::Regex, "[A-Z]+_RESUME", true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Symbol", run, SearchMode::Symbol, "inode_dio_wait", true)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
