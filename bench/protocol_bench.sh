#!/usr/bin/env bash
# Protocol round trips side by side with a `cat` pipe on the same input:
#  - start-up to the first response line (one request line);
#  - throughput of answered request lines (validation errors and unknown
#    commands alternating).
#  - 20,000 file.read lines of a small file sent at once against `jq -c .`
#    over the same lines (it parses and writes each line: less work), wall
#    time and CPU time (user + system) as ratios.
# Prints hyperfine's ratios from one run. Needs the release build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${ORVEX_RUNTIME_BIN:-$root/build/release/runtime/orvex-runtime}"
count="${1:-20000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/ws"

echo '{"v":"0.1","kind":"request","command_id":"c","request_id":"r","type":"git.status"}' > "$work/one.ndjson"
for ((i = 0; i < count; i += 2)); do
  printf '{"v":"0.2","kind":"request","command_id":"a%d","request_id":"r","type":"file.read"}\n' "$i"
  printf '{"v":"0.1","kind":"request","command_id":"b%d","request_id":"r","type":"x.y"}\n' "$i"
done > "$work/many.ndjson"

for ((i = 0; i < count; i++)); do
  printf '{"v":"0.1","kind":"request","command_id":"p%d","request_id":"r","type":"file.read","params":{"path":"src/a.txt"}}\n' "$i"
done > "$work/prepared.ndjson"
for ((i = 0; i < count; i++)); do
  printf '{"v":"0.1","kind":"request","command_id":"p%d","request_id":"r","type":"file.read","params":{"path":"src/a.txt","x":1}}\n' "$i"
done > "$work/refused.ndjson"
mkdir -p "$work/ws/src" && echo hello > "$work/ws/src/a.txt"

runtime="$bin --headless --workspace $work/ws --permission deny --sandbox software"
echo "== start-up to the first response line"
hyperfine --warmup 3 --runs 30 --output=pipe -N \
  "sh -c 'cat < $work/one.ndjson'" "sh -c '$runtime < $work/one.ndjson'"
echo "== $count request lines answered"
hyperfine --warmup 1 --runs 5 --output=pipe \
  "cat < $work/many.ndjson" "$runtime < $work/many.ndjson"
echo "== $count file.read lines: path resolution and permission check vs refused at validation"
hyperfine --warmup 1 --runs 5 --output=pipe \
  "$runtime < $work/refused.ndjson" "$runtime < $work/prepared.ndjson"

# Wall and CPU (user + system) of the second command over the first, from
# hyperfine's JSON export.
ratios() {  # export file
  jq -r '.results as $r |
    "wall \(($r[1].mean / $r[0].mean * 100 | round) / 100)x, CPU \((($r[1].user + $r[1].system) / ($r[0].user + $r[0].system) * 100 | round) / 100)x" +
    " (\($r[1].command): \($r[1].mean * 1000 | round) ms wall, \(($r[1].user + $r[1].system) * 1000 | round) ms CPU;" +
    " \($r[0].command): \($r[0].mean * 1000 | round) ms wall, \(($r[0].user + $r[0].system) * 1000 | round) ms CPU)"' "$1"
}
allowed="$bin --headless --workspace $work/ws --permission allow --sandbox software"
answered="$($allowed < "$work/prepared.ndjson" 2>/dev/null | grep -c '"success":true')"
[[ "$answered" == "$count" ]] || { echo "check failed: $answered of $count file.read lines succeeded" >&2; exit 1; }
echo "== $count file.read lines of a small file against jq -c ."
hyperfine --warmup 1 --runs 10 --output=pipe --export-json "$work/read.json" \
  -n "jq -c ." "jq -c . < $work/prepared.ndjson" \
  -n "orvex file.read" "$allowed < $work/prepared.ndjson"
ratios "$work/read.json"
