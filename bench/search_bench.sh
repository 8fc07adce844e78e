#!/usr/bin/env bash
# code.search side by side with rg and grep on the same files of a real tree:
# a folder of Debian's linux-source-6.1, drivers/net by default (about 5,700
# files, below the max_files cap of 10,000), with max_file_bytes at its
# maximum. For each of a
# literal, a case-insensitive literal, a regular expression with a literal
# suffix and a symbol it
#  - checks that the hit counts agree (every query has fewer hits than the
#    max_matches cap and fewer per file than max_matches_per_file);
#  - times, in one hyperfine run, run_search (bench/search_run), code.search
#    through the protocol (one request line to orvex-runtime), `rg -j1 -n
#    --no-ignore --hidden`, `rg -n` and `grep -rn`, and prints the ratios.
# Needs the release build with benchmarks (cmake --preset release) and the
# packages linux-source-6.1, ripgrep, hyperfine. With SEARCH_BEFORE set to
# the build folder of an earlier version, its run_search and protocol run in
# the same hyperfine run, as "... before".
#   bench/search_bench.sh [build-dir] [data-dir] [subtree]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
data="${2:-$root/build/bench-data}"
subtree="${3:-drivers/net}"
search_run="$build/bench/search_run"
runtime="$build/runtime/orvex-runtime"
archive=/usr/src/linux-source-6.1.tar.xz
for tool in rg hyperfine grep python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$search_run" ] && [ -x "$runtime" ] || { echo "build $build first (release preset)" >&2; exit 1; }
[ -f "$archive" ] || { echo "missing $archive (apt-get install linux-source-6.1)" >&2; exit 1; }

# The workspace is the unpacked source; the searched subtree lies in it. The
# runtime's own folder (.orvex, its audit log) lies outside the subtree.
workspace="$data/linux-source-6.1"
if [ ! -d "$workspace/$subtree" ]; then
  mkdir -p "$data"
  tar -xJf "$archive" -C "$data" "linux-source-6.1/$subtree"
fi
tree="$workspace/$subtree"
files=$(find "$tree" -type f | wc -l)
echo "tree: $tree ($files files)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# name | mode | query | rg/grep options (chosen for drivers/net)
queries=(
  "literal|literal|kmalloc_array|-F"
  "case-insensitive|literal|KMALLOC_ARRAY|-F -i"
  "regex|regex|[a-z]+_pm_resume|-E"
  "symbol|symbol|ethtool_op_get_link|-F -w"
)

request() {  # mode query case_sensitive path
  python3 -c 'import json,sys; print(json.dumps({"v":"0.1","kind":"request","command_id":"c","request_id":"r",
    "type":"code.search","params":{"query":sys.argv[2],"mode":sys.argv[1],"path":sys.argv[4],
    "case_sensitive":sys.argv[3]=="true","max_matches":200,"max_matches_per_file":50,
    "max_files":10000,"max_file_bytes":1048576}}))' "$1" "$2" "$3" "$4"
}

for entry in "${queries[@]}"; do
  IFS='|' read -r name mode query options <<<"$entry"
  case_flag=""; case_sensitive=true
  [[ " $options " == *" -i "* ]] && { case_flag="-i"; case_sensitive=false; }
  rg_options="${options/-E/}"
  echo
  echo "== $name: $query"

  # Hit counts: one hit per match.
  ours=$("$search_run" "$tree" "$query" "$mode" $case_flag 2>/dev/null | wc -l)
  theirs=$(rg -j1 --no-ignore --hidden -o $rg_options -e "$query" "$tree" | wc -l)
  per_file=$(rg -j1 --no-ignore --hidden -c $rg_options -e "$query" "$tree" | awk -F: '$NF > m {m = $NF} END {print m + 0}')
  request "$mode" "$query" "$case_sensitive" "$subtree" > "$work/$name.ndjson"
  protocol=$("$runtime" --headless --workspace "$workspace" --permission deny --sandbox software \
    < "$work/$name.ndjson" 2>/dev/null | python3 -c 'import json,sys; print(len(json.loads(sys.stdin.readline())["result"]["hits"]))')
  echo "hits: run_search $ours, protocol $protocol, rg $theirs (most in one file: $per_file)"
  [ "$ours" = "$theirs" ] && [ "$protocol" = "$theirs" ] || echo "WARNING: hit counts differ"

  commands=(-n run_search "$search_run $tree '$query' $mode $case_flag"
    -n protocol "sh -c '$runtime --headless --workspace $workspace --permission deny --sandbox software < $work/$name.ndjson'")
  if [ -n "${SEARCH_BEFORE:-}" ]; then
    commands+=(-n "run_search before" "$SEARCH_BEFORE/bench/search_run $tree '$query' $mode $case_flag"
      -n "protocol before" "sh -c '$SEARCH_BEFORE/runtime/orvex-runtime --headless --workspace $workspace --permission deny --sandbox software < $work/$name.ndjson'")
  fi
  hyperfine -N --output=pipe --warmup 1 --export-json "$work/$name.json" "${commands[@]}" \
    -n "rg -j1" "rg -j1 -n --no-ignore --hidden $rg_options -e '$query' $tree" \
    -n "rg" "rg -n $rg_options -e '$query' $tree" \
    -n "grep -rn" "grep -rn $options -e '$query' $tree" >/dev/null 2>"$work/hyperfine.err" \
    || { cat "$work/hyperfine.err" >&2; exit 1; }
  python3 - "$work/$name.json" <<'EOF'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
for name, mean in results.items():
    print(f"  {name:<11} {mean * 1000:8.1f} ms")
for ours in ("run_search", "protocol", "run_search before", "protocol before"):
    if ours not in results:
        continue
    print(f"  {ours}: {results[ours] / results['rg -j1']:.2f}x rg -j1, "
          f"{results[ours] / results['rg']:.2f}x rg, {results[ours] / results['grep -rn']:.2f}x grep -rn")
EOF
done
