// A new request's cache check must cost the same whether the cache holds a
// hundred or a hundred thousand finished commands.
#include <benchmark/benchmark.h>

#include <string>

#include "pipeline/command_cache.hpp"

using namespace orvex::runtime;

namespace {

void BM_RegisterNewCommand(benchmark::State& state) {
  const auto cached = static_cast<int>(state.range(0));
  CompletedCommandCache cache(std::chrono::seconds(600));
  for (int i = 0; i < cached; ++i) {
    const std::string id = "cached-" + std::to_string(i);
    auto check = cache.check_and_register(id, "f", "r");
    (void)check;
    cache.store_result(id, CommandResult{orvex::protocol::Json::object(), 1});
  }
  int next = 0;
  for (auto _ : state) {
    const std::string id = "new-" + std::to_string(next++);
    auto check = cache.check_and_register(id, "f", "r");
    benchmark::DoNotOptimize(check);
    state.PauseTiming();
    cache.store_result(id, CommandResult{orvex::protocol::Json::object(), 1});
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RegisterNewCommand)->Arg(100)->Arg(10'000)->Arg(100'000);

}  // namespace

BENCHMARK_MAIN();
