#!/usr/bin/env bash
# terminal.run side by side with the shell it wraps, from one run:
#  - latency: N terminal.run `true` requests, each sent after the previous
#    answer, against N times `bash -c true` started directly;
#  - throughput: 100 MiB of streamed output as terminal.output events
#    (10 runs of 10 MiB, the output cap of one run, sent at once so they run
#    side by side), against the same 10 producers side by side piped to `cat`;
#  - the cost of the OS sandbox: the latency runs in OS mode against software
#    mode (skipped where the machine cannot give the OS sandbox).
# Prints hyperfine's ratios. Needs a release build (ORVEX_RUNTIME_BIN to
# point at another binary).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${ORVEX_RUNTIME_BIN:-$root/build/release/runtime/orvex-runtime}"
count="${1:-200}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/ws"

# Sends each request line of $3 to one runtime and waits for its response.
cat > "$work/drive.sh" <<'DRIVER'
#!/usr/bin/env bash
set -euo pipefail
coproc RT { "$1" --headless --workspace "$2" --permission allow --sandbox "${4:-software}" 2>/dev/null; }
while IFS= read -r request; do
  printf '%s\n' "$request" >&"${RT[1]}"
  while IFS= read -r line <&"${RT[0]}"; do
    [[ $line == *'"kind":"response"'* ]] && break
  done
done < "$3"
exec {RT[1]}>&-
wait
DRIVER
chmod +x "$work/drive.sh"

for ((i = 0; i < count; i++)); do
  printf '{"v":"0.1","kind":"request","command_id":"t%d","request_id":"r","type":"terminal.run","params":{"command":"true"}}\n' "$i"
done > "$work/true.ndjson"
cat > "$work/direct.sh" <<DIRECT
#!/usr/bin/env bash
for ((i = 0; i < $count; i++)); do bash -c true; done
DIRECT
chmod +x "$work/direct.sh"

mib=10485760
producer="head -c $mib /dev/zero | tr '\\\\0' x"
for ((i = 0; i < 10; i++)); do
  printf '{"v":"0.1","kind":"request","command_id":"s%d","request_id":"r","type":"terminal.run","params":{"command":"%s","stream":true,"max_output_bytes":%d}}\n' \
    "$i" "$producer" "$mib"
done > "$work/stream.ndjson"
cat > "$work/piped.sh" <<PIPED
#!/usr/bin/env bash
{ for ((i = 0; i < 10; i++)); do head -c $mib /dev/zero | tr '\\0' x & done; wait; } | cat > /dev/null
PIPED
chmod +x "$work/piped.sh"

# The streamed requests must really deliver 100 MiB of chunks.
"$bin" --headless --workspace "$work/ws" --permission allow --sandbox software \
  < "$work/stream.ndjson" 2>/dev/null | grep -c '"event":"terminal.output"' > "$work/events"
echo "streamed events per 100 MiB: $(cat "$work/events")"

echo "== latency: $count x terminal.run true (sequential) vs $count x bash -c true"
hyperfine --warmup 1 --runs 5 --output=pipe -N \
  "$work/direct.sh" "$work/drive.sh $bin $work/ws $work/true.ndjson"
echo "== throughput: 100 MiB streamed as events vs piped to cat"
hyperfine --warmup 1 --runs 5 --output=pipe \
  "$work/piped.sh" "$bin --headless --workspace $work/ws --permission allow --sandbox software < $work/stream.ndjson > /dev/null 2>&1"
echo "== OS sandbox: $count x terminal.run true in OS mode vs software mode"
probe='{"v":"0.1","kind":"request","command_id":"p","request_id":"r","type":"terminal.run","params":{"command":"true"}}'
if echo "$probe" | XDG_DATA_HOME="$work/data" "$bin" --headless --workspace "$work/ws" \
     --permission allow --sandbox os 2>/dev/null | grep -q '"success":true'; then
  export XDG_DATA_HOME="$work/data"
  hyperfine --warmup 1 --runs 5 --output=pipe -N \
    "$work/drive.sh $bin $work/ws $work/true.ndjson software" \
    "$work/drive.sh $bin $work/ws $work/true.ndjson os"
else
  echo "skipped: this machine cannot give the OS sandbox"
fi
