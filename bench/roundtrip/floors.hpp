// Pieces shared by the command round-trip benchmarks: percentiles of timed
// rounds, and the two floors a command's round trip is set against — the
// runtime alone over its pipes, and a bare Beast WebSocket echo over
// loopback with the same frame sizes.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "protocol/json.hpp"

namespace orvex::client::runtime_link {
class RuntimeBridge;
}

namespace orvex::bench {

struct Stats {
  double p50_us = 0;
  double p99_us = 0;
};

Stats percentiles(std::vector<double> samples_us);

// Times `rounds` calls of once(i).
template <typename F>
Stats measure(int rounds, F&& once) {
  std::vector<double> samples;
  samples.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    once(i);
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  return percentiles(std::move(samples));
}

// A protocol request line without its ids.
protocol::Json request(const std::string& type, protocol::Json params);

// The runtime alone: `rounds` request lines through the bridge's request
// call, each with ids of its own; aborts when the runtime refuses one.
Stats runtime_pipe_rounds(client::runtime_link::RuntimeBridge& bridge, const protocol::Json& request, int rounds);

// A loopback WebSocket echo: `out` travels one way and `back` (a result of
// the answer's size) the other, each echoed by the server.
Stats echo_rounds(int rounds, const std::string& out, const std::string& back);

// The service's command frame around a request, as the client reads it.
std::string command_frame(const protocol::Json& request);

// The files the round trips read: ten small ones and big.txt of 1 MiB.
void fill_workspace(const std::string& folder);

}  // namespace orvex::bench
