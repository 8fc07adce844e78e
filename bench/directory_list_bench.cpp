// A recursive listing of /usr/include, side by side with `find` printing the
// same attributes (type, size, time; one lstat per entry) in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "commands/files/directory_list.hpp"

using namespace orvex::runtime;

namespace {

constexpr char kTree[] = "/usr/include";

// With `as_text`, the listing is also turned into its JSON value and text,
// as the command answers it.
void run_listing(benchmark::State& state, std::uint64_t max_entries, bool as_text = false) {
  const ListOptions options{.recursive = true, .max_depth = 64, .max_entries = max_entries};
  std::size_t entries = 0;
  for (auto _ : state) {
    auto listing = list_directory(kTree, "include", options);
    if (!listing) {
      state.SkipWithError(listing.error().message.c_str());
      return;
    }
    entries = listing->entries.size();
    if (as_text) benchmark::DoNotOptimize(to_json(*listing).dump());
    benchmark::DoNotOptimize(listing);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

// The largest entry limit a directory.list command may ask for.
void BM_ListDirectoryCapped(benchmark::State& state) { run_listing(state, 10'000); }
BENCHMARK(BM_ListDirectoryCapped)->Unit(benchmark::kMillisecond);

// The same with the JSON value and text of the answer.
void BM_ListDirectoryCappedAsText(benchmark::State& state) { run_listing(state, 10'000, true); }
BENCHMARK(BM_ListDirectoryCappedAsText)->Unit(benchmark::kMillisecond);

// The job without an entry limit: the whole tree, as `find` lists it.
void BM_ListDirectoryWhole(benchmark::State& state) {
  run_listing(state, std::numeric_limits<std::uint64_t>::max());
}
BENCHMARK(BM_ListDirectoryWhole)->Unit(benchmark::kMillisecond);

void BM_FindWhole(benchmark::State& state) {
  const std::string command = std::string("find ") + kTree + " -mindepth 1 -printf '%y %s %T@ %P\\n'";
  std::size_t lines = 0;
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
      state.SkipWithError("popen failed");
      return;
    }
    lines = 0;
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      for (std::size_t i = 0; i < got; ++i) lines += buffer[i] == '\n' ? 1 : 0;
    }
    ::pclose(pipe);
  }
  state.counters["entries"] = static_cast<double>(lines);
}
BENCHMARK(BM_FindWhole)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
