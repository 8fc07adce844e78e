#!/usr/bin/env bash
# The learning episode draft's walk of a synthetic workspace of 100,000 files
# (1,000 folders of 100 small source and text files, a few skipped folders
# beside them) against `find` listing the same tree plus `cat` reading the
# same files the draft read, in one hyperfine run; prints the ratio.
# Needs the release build with benchmarks (cmake --preset release) and
# hyperfine.
#   bench/episode_walk_bench.sh [build-dir] [data-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
data="${2:-$root/build/bench-data}"
run="$build/bench/episode_walk_run"
command -v hyperfine >/dev/null || { echo "missing: hyperfine" >&2; exit 1; }
[ -x "$run" ] || { echo "build $build first (release preset)" >&2; exit 1; }

tree="$data/episode-walk"
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(1000):
    folder = os.path.join(root, f"pkg{d // 100}", f"mod{d:04d}")
    os.makedirs(folder, exist_ok=True)
    for f in range(100):
        ext = (".py", ".ts", ".md", ".txt")[f % 4]
        with open(os.path.join(folder, f"file{f:03d}{ext}"), "w") as out:
            out.write(f"# module {d} file {f}\n" + "value = 1\n" * 20)
for skipped in ("node_modules/lib", ".git/objects"):
    os.makedirs(os.path.join(root, skipped), exist_ok=True)
open(os.path.join(root, ".complete"), "w").close()
PY
fi
echo "files: $(find "$tree" -type f -not -name .complete | wc -l)"
"$run" "$tree"
list="$data/episode-walk-artifacts.txt"
"$run" "$tree" --artifacts | sed "s|^|$tree/|" > "$list"

hyperfine --warmup 2 --runs 10 --output=pipe --export-json "$data/episode-walk.json" \
  -n draft "$run $tree" \
  -n "find + cat" "find $tree -mindepth 1 \\( -name node_modules -o -name '.*' \\) -prune -o -type f -print > /dev/null; xargs -d '\n' cat < $list > /dev/null"
python3 - "$data/episode-walk.json" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"draft / (find + cat): {results['draft'] / results['find + cat']:.2f}")
PY
