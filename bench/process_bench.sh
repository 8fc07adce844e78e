#!/usr/bin/env bash
# process.stop with force on a managed process whose tree holds 100 sleeping
# processes: the time from sending the stop to the "process.exit" event,
# against killing the same tree's process group directly from a shell and
# waiting until its output pipe is closed. Mean of N rounds from one run; needs a
# release build (ORVEX_RUNTIME_BIN to point at another binary).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${ORVEX_RUNTIME_BIN:-$root/build/release/runtime/orvex-runtime}"
rounds="${1:-10}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/ws"
tree='for i in $(seq 100); do sleep 1000 & done; echo ready; wait'
now_ns() { date +%s%N; }

# Through the runtime.
coproc RT { "$bin" --headless --workspace "$work/ws" --permission allow --sandbox software 2>/dev/null; }
runtime_total=0
for ((round = 0; round < rounds; round++)); do
  printf '{"v":"0.1","kind":"request","command_id":"s%d","request_id":"r","type":"process.start","params":{"command":"%s"}}\n' \
    "$round" "$tree" >&"${RT[1]}"
  id=""
  while IFS= read -r line <&"${RT[0]}"; do
    # The start's own response: a late stop response names an older process.
    [[ $line == *'"kind":"response"'*"\"command_id\":\"s$round\""* ]] &&
      [[ $line =~ \"process_id\":\"(proc_[0-9A-Z]+)\" ]] && id="${BASH_REMATCH[1]}"
    [[ -n $id && $line == *'"chunk":"ready\n"'* ]] && break
  done
  start=$(now_ns)
  printf '{"v":"0.1","kind":"request","command_id":"k%d","request_id":"r","type":"process.stop","params":{"process_id":"%s","force":true}}\n' \
    "$round" "$id" >&"${RT[1]}"
  while IFS= read -r line <&"${RT[0]}"; do
    [[ $line == *'"event":"process.exit"'* ]] && break
  done
  runtime_total=$((runtime_total + $(now_ns) - start))
done
exec {RT[1]}>&-
wait

# Directly: the same tree in its own process group, killed with kill(2),
# until its output pipe reports that no process of the tree holds it.
direct_total=0
for ((round = 0; round < rounds; round++)); do
  coproc TREE { exec setsid bash -c "$tree" 2>/dev/null; }
  leader=$TREE_PID
  IFS= read -r line <&"${TREE[0]}"
  start=$(now_ns)
  kill -KILL -- "-$leader"
  cat <&"${TREE[0]}" > /dev/null
  direct_total=$((direct_total + $(now_ns) - start))
  wait "$leader" 2>/dev/null || true
done

awk -v r="$runtime_total" -v d="$direct_total" -v n="$rounds" 'BEGIN {
  printf "process.stop (force) to process.exit, tree of 100: %.2f ms\n", r / n / 1e6
  printf "kill -KILL of the group until its pipe closes:      %.2f ms\n", d / n / 1e6
  printf "ratio: %.2f\n", r / d
}'
