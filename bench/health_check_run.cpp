// check_health's service call from the command line, for health_check_bench.sh:
// `health_check_run URL [N]` runs the health check N times (default 1), each
// on a fresh HTTP client, and exits 0 when every answer said "ok".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cloud/health_check.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: health_check_run URL [N]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
  for (int i = 0; i < runs; ++i) {
    auto health = orvex::client::cloud::health_check(argv[1]);
    if (!health || health->status != "ok") {
      std::fprintf(stderr, "%s\n", health ? "not ok" : orvex::client::service_error_text(health.error()).c_str());
      return 1;
    }
  }
  return 0;
}
