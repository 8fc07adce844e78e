// The risk classifier must cost time in proportion to the line's length,
// whatever the line's shape: many commands, long words, quotes, deeply nested
// substitutions, background stretches, shell wrappers nested as deep as
// quoting allows. Lines from 1 KiB to 1 MiB.
#include <benchmark/benchmark.h>

#include <string>

#include "policy/risk_classifier.hpp"
#include "sandbox/sandbox_mode.hpp"

using namespace orvex::runtime;

namespace {

std::string repeated(std::string_view unit, std::size_t size) {
  std::string line;
  line.reserve(size + unit.size());
  while (line.size() < size) line += unit;
  line.resize(size);
  return line;
}

std::string nested_substitutions(std::size_t size) {
  const std::size_t depth = size / 8;
  std::string line;
  for (std::size_t i = 0; i < depth; ++i) line += "echo $(";
  return line + std::string(depth, ')');
}

// `word` quoted so that the classifier's tokenizer gives it back as one word.
std::string quoted_word(const std::string& word) {
  std::string out;
  char open = '\0';
  for (const char c : word) {
    const char needed = c == '\'' ? '"' : (c == '"' ? '\'' : (open ? open : '\''));
    if (open != needed) {
      if (open) out += open;
      out += needed;
      open = needed;
    }
    out += c;
  }
  if (open) out += open;
  return out;
}

// Half the size a plain payload, then "sh -c" wrappers around it as long as
// they fit: each level re-quotes the quotes of the level inside it.
std::string nested_wrappers(std::size_t size) {
  std::string line = repeated("ls x; ", size / 2) + "rm -rf build";
  while (true) {
    std::string wrapped = "sh -c " + quoted_word(line);
    if (wrapped.size() > size) return line;
    line = std::move(wrapped);
  }
}

void run(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    RiskAssessment assessment = classify_command(ShellKind::Bash, line);
    benchmark::DoNotOptimize(assessment);
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(line.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

std::size_t size_of(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

void BM_ManyCommands(benchmark::State& state) {
  run(state, repeated("ls -la src; git status && echo done | cat; ", size_of(state)));
}

void BM_LongWordList(benchmark::State& state) { run(state, "echo" + repeated(" word", size_of(state))); }

void BM_QuotedText(benchmark::State& state) {
  run(state, repeated("echo 'a; b | c' \"d && e\" ", size_of(state)));
}

void BM_NestedSubstitutions(benchmark::State& state) { run(state, nested_substitutions(size_of(state))); }

void BM_BackgroundStretches(benchmark::State& state) { run(state, repeated("ls & ", size_of(state))); }

void BM_NestedWrappers(benchmark::State& state) { run(state, nested_wrappers(size_of(state))); }

#define LINE_SIZES RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN)
BENCHMARK(BM_ManyCommands)->LINE_SIZES;
BENCHMARK(BM_LongWordList)->LINE_SIZES;
BENCHMARK(BM_QuotedText)->LINE_SIZES;
BENCHMARK(BM_NestedSubstitutions)->LINE_SIZES;
BENCHMARK(BM_BackgroundStretches)->LINE_SIZES;
BENCHMARK(BM_NestedWrappers)->LINE_SIZES;

}  // namespace

BENCHMARK_MAIN();
