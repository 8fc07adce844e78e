// This process's resident memory, for benchmarks that measure their own.
#pragma once

#include <fstream>
#include <string>

namespace orvex::bench {

// VmRSS from /proc/self/status, in KiB; 0 when it cannot be read.
inline long self_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

}  // namespace orvex::bench
