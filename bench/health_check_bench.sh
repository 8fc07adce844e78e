#!/usr/bin/env bash
# check_health's service call against the loopback TLS stand-in, side by side
# with curl doing the same work: one process, one fresh TLS connection
# verified against the stand-in's CA, one GET /health. A second pair runs 100
# checks in one process each (fresh connection per check for both: curl gets
# "Connection: close" and no TLS session reuse, one URL per --next).
# Needs the release build with benchmarks (cmake --preset release) and hyperfine;
# ORVEX_SERVICE names another orvex-service binary (the stand-in serves both sides alike).
#   bench/health_check_bench.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
run="$build/bench/health_check_run"
service="${ORVEX_SERVICE:-$build/service/orvex-service}"
for tool in hyperfine curl; do command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }; done
[ -x "$run" ] && [ -x "$service" ] || { echo "build $build first (release preset)" >&2; exit 1; }

work="$(mktemp -d)"
"$service" --listen 127.0.0.1:0 --tls "$work/ca.pem" >"$work/out" 2>/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/out" ] && break; sleep 0.05; done
url="$(head -n1 "$work/out")"
[ -n "$url" ] || { echo "the stand-in did not start" >&2; exit 1; }
export SSL_CERT_FILE="$work/ca.pem"

one="-H Connection:close --no-sessionid -sS -o /dev/null --cacert $work/ca.pem $url/health"
curl100="curl $one"
for _ in $(seq 99); do curl100="$curl100 --next $one"; done

hyperfine -N --output=pipe --warmup 10 --runs 200 \
  -n check_health "$run $url" \
  -n curl "curl -sS -o /dev/null --cacert $work/ca.pem $url/health"
hyperfine -N --output=pipe --warmup 2 --runs 20 \
  -n "check_health x100" "$run $url 100" \
  -n "curl x100" "$curl100"
