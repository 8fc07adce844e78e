#!/usr/bin/env bash
# A burst of file.read lines of a small file, sent at once, with standard
# input held open for 5 s after the last line: prints the answers, the peak
# thread count (sampled from /proc/<pid>/status), the threads still alive
# 2 s after the last answer, and the peak resident memory (VmHWM). Needs the release build, or
# the binary named by ORVEX_RUNTIME_BIN.
#   bench/burst_bench.sh [lines]        (default 20000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${ORVEX_RUNTIME_BIN:-$root/build/release/runtime/orvex-runtime}"
count="${1:-20000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ws/src" && echo hello > "$work/ws/src/a.txt"
for ((i = 0; i < count; i++)); do
  printf '{"v":"0.1","kind":"request","command_id":"p%d","request_id":"r","type":"file.read","params":{"path":"src/a.txt"}}\n' "$i"
done > "$work/burst.ndjson"

{ cat "$work/burst.ndjson"; sleep 5; } |
  "$bin" --headless --workspace "$work/ws" --permission allow --sandbox software \
    > "$work/out.ndjson" 2>/dev/null &
pid=$!
# The runtime is the last command of the pipeline; $! names it.
peak_threads=0 later_threads="?" hwm_kib=0 all_answered_at=""
while status="$(cat "/proc/$pid/status" 2>/dev/null)"; do
  threads="$(awk '/^Threads:/ {print $2}' <<<"$status")"
  hwm="$(awk '/^VmHWM:/ {print $2}' <<<"$status")"
  [[ -n "$threads" ]] || break
  ((threads > peak_threads)) && peak_threads=$threads
  [[ -n "$hwm" ]] && hwm_kib=$hwm
  now=$(date +%s%N)
  if [[ -z "$all_answered_at" ]]; then
    [[ "$(wc -l < "$work/out.ndjson")" -ge "$count" ]] && all_answered_at=$now
  elif [[ "$later_threads" == "?" ]] && ((now - all_answered_at >= 2000000000)); then
    later_threads=$threads
  fi
  sleep 0.005
done
wait "$pid" || true
answered="$(grep -c '"success":true' "$work/out.ndjson" || true)"
echo "lines: $count, answered with success: $answered"
echo "threads: peak $peak_threads, alive 2 s after the last answer $later_threads"
echo "peak RSS: $((hwm_kib / 1024)) MiB ($hwm_kib KiB)"
