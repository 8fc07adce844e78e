// The line reader against the library's parser: a small file.read line and a
// file.write line carrying 10 MiB of Base64.
#include <benchmark/benchmark.h>

#include <string>

#include "protocol/protocol.hpp"

using namespace orvex::protocol;

namespace {

const std::string kReadLine =
    R"({"v":"0.1","kind":"request","command_id":"p123","request_id":"r","type":"file.read","params":{"path":"src/a.txt"}})";

// The content repeats a four-character Base64 unit (10 MiB / 3) * 4 times. With integer division,
// 10485760 / 3 is 3495253, and times 4 that is 13981012 characters, the Base64 length of about 10
// MiB.
std::string write_line() {
  std::string line =
      R"({"v":"0.1","kind":"request","command_id":"w","request_id":"r","type":"file.write","params":{"path":"big.bin","encoding":"base64","content":")";
  for (std::size_t i = 0; i < (10u << 20) / 3 * 4; ++i) line += "QUJD"[i % 4];
  line += R"("}})";
  return line;
}

void BM_ReaderReadLine(benchmark::State& state) {
  // A small request line parsed with the project's line reader; the benchmark below times the
  // library's plain parse of the same text.
  for (auto _ : state) benchmark::DoNotOptimize(parse_line(kReadLine));
}
BENCHMARK(BM_ReaderReadLine);

void BM_LibraryReadLine(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(kReadLine));
}
BENCHMARK(BM_LibraryReadLine);

void BM_ReaderWriteLine10MiB(benchmark::State& state) {
  // Built once outside the timed loop, so only the parse is measured; SetBytesProcessed then
  // reports throughput over the line's full length.
  const std::string line = write_line();
  for (auto _ : state) benchmark::DoNotOptimize(parse_line(line));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ReaderWriteLine10MiB)->Unit(benchmark::kMillisecond);

void BM_LibraryWriteLine10MiB(benchmark::State& state) {
  const std::string line = write_line();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(line));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_LibraryWriteLine10MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
