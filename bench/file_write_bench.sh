#!/usr/bin/env bash
# A stream of file.write lines, each carrying 64 KiB of content as Base64,
# read by one runtime from a file: prints the answers, the wall time, the CPU
# time (user + system) and the peak resident memory of the runtime (GNU time).
# The writes cycle over 64 target files so that the disk use stays small and
# different paths can run side by side. Needs the release build, or the binary
# named by ORVEX_RUNTIME_BIN. Temporary files go to $TMPDIR (default /tmp).
#   bench/file_write_bench.sh [lines]        (default 20000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${ORVEX_RUNTIME_BIN:-$root/build/release/runtime/orvex-runtime}"
count="${1:-20000}"
files=64
if [[ ! -x "$bin" ]]; then
  echo "missing $bin: build the release preset or set ORVEX_RUNTIME_BIN" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ws/out"

content="$(head -c 65536 /dev/urandom | base64 -w0)"
for ((i = 0; i < count; i++)); do
  printf '{"v":"0.1","kind":"request","command_id":"w%d","request_id":"r","type":"file.write","params":{"path":"out/f%d.bin","encoding":"base64","content":"%s"}}\n' \
    "$i" "$((i % files))" "$content"
done > "$work/writes.ndjson"
echo "input: $count lines, $(($(stat -c %s "$work/writes.ndjson") / 1048576)) MiB"

/usr/bin/time -o "$work/time.txt" -f '%e %U %S %M' \
  "$bin" --headless --workspace "$work/ws" --permission allow --sandbox software \
  < "$work/writes.ndjson" > "$work/out.ndjson" 2>/dev/null || true
read -r wall user system rss_kib < "$work/time.txt"
answered="$(grep -c '"success":true' "$work/out.ndjson" || true)"
echo "answered with success: $answered of $count"
cmp -s <(base64 -d <<<"$content") "$work/ws/out/f0.bin" || echo "content of out/f0.bin differs" >&2
echo "wall: ${wall} s"
echo "CPU: $(echo "$user + $system" | bc) s (user $user s, system $system s)"
echo "peak RSS: $((rss_kib / 1024)) MiB ($rss_kib KiB)"
