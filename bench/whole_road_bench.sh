#!/usr/bin/env bash
# The whole product measured (bench/whole_road/whole_road_bench.py): a service
# command through the real orvex-client and its runtime and back, against the
# runtime alone over its pipes and a bare WebSocket echo; and the client's
# memory with its WebKit processes, idle and after a long polled run, against
# a bare WebKitGTK window. Prints a small table.
#
# The client is driven through WebKitWebDriver, which needs ORVEX_AUTOMATION;
# Release builds never have it, so this builds one tree with Release's
# optimisation flags and the automation option (build/bench-auto), then runs
# under Xvfb on a private session bus with an unlocked throwaway keyring.
#   bench/whole_road_bench.sh [--rounds 200] [--memory-rounds 3] [--polls 1800] [--period 20]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVEX_BENCH_BUILD:-$root/build/bench-auto}"
if [[ -z "${ORVEX_BENCH_NO_BUILD:-}" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O3 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O3 -DNDEBUG" \
    -DORVEX_AUTOMATION=ON -DORVEX_BUILD_BENCH=ON -DORVEX_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -- -j3 orvex-client orvex-runtime minimal_webkit whole_road_host >/dev/null
fi
export ORVEX_BENCH_BUILD="$build" KEYRING_KEEP_DISPLAY=1
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$root/client/tests/platform/with_private_keyring.sh" \
  python3 "$root/bench/whole_road/whole_road_bench.py" "$@"
