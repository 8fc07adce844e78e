#!/usr/bin/env bash
# The file tools through the protocol, side by side with the tools a user
# would otherwise run on the same data, in one run:
#  - file.read of a 10 MiB file as Base64 (digest and content) against
#    `sha256sum` plus `base64` of the same file;
#  - file.write of the same 10 MiB sent as Base64 against a minimal
#    write-fsync-rename program fed the raw bytes, and against `base64 -d` of
#    the same content piped into that program;
#  - directory.list, recursive, over a copy of /usr/include/boost (or
#    /usr/include) against `find -printf` printing the same attributes. A
#    listing stops at 10,000 entries (the largest max_entries), so `find` is
#    cut at the same count with `head -n 10000`.
# Every process start is part of the time. Prints hyperfine's ratios.
#
# Builds nothing: needs the release build (`cmake --preset release && cmake
# --build --preset release`), or the binaries named by ORVEX_RUNTIME_BIN and
# ORVEX_WRITE_FSYNC_RENAME_BIN. Temporary files go to $TMPDIR (default /tmp);
# the write figures depend on that file system's fsync.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${ORVEX_RUNTIME_BIN:-$root/build/release/runtime/orvex-runtime}"
writer="${ORVEX_WRITE_FSYNC_RENAME_BIN:-$root/build/release/bench/write_fsync_rename}"
for program in "$bin" "$writer"; do
  if [[ ! -x "$program" ]]; then
    echo "missing $program: build the release preset or set ORVEX_RUNTIME_BIN / ORVEX_WRITE_FSYNC_RENAME_BIN" >&2
    exit 1
  fi
done
if [[ -d /usr/include/boost ]]; then tree_source=/usr/include/boost; else tree_source=/usr/include; fi
max_entries=10000

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ws="$work/ws"
mkdir "$ws"

head -c 10485760 /dev/urandom > "$ws/a.bin"
# The tree is copied into the workspace: the runtime keeps its audit log there.
cp -R "$tree_source" "$ws/tree"

request() {  # command id, type, params
  printf '{"v":"0.1","kind":"request","command_id":"%s","request_id":"r","type":"%s","params":%s}\n' "$1" "$2" "$3"
}
request c1 file.read '{"path":"a.bin","encoding":"base64","max_bytes":10485760}' > "$work/read.ndjson"
{
  printf '{"v":"0.1","kind":"request","command_id":"c2","request_id":"r","type":"file.write","params":{"path":"out.bin","encoding":"base64","content":"'
  base64 -w0 "$ws/a.bin"
  printf '"}}\n'
} > "$work/write.ndjson"
request c3 directory.list \
  "{\"path\":\"tree\",\"recursive\":true,\"max_depth\":64,\"max_entries\":$max_entries}" > "$work/list.ndjson"

runtime="$bin --headless --workspace $ws --permission allow --sandbox software"
find_tree="find $ws/tree -mindepth 1 -printf '%y %s %T@ %P\n' | head -n $max_entries"

# One run of each request before timing: a failing command would be fast and
# make every ratio meaningless.
fail() { echo "check failed: $*" >&2; exit 1; }
digest="$(sha256sum "$ws/a.bin" | cut -d' ' -f1)"
$runtime < "$work/read.ndjson" 2>/dev/null |
  jq -e --arg d "$digest" '.success and .result.sha256 == $d and .result.truncated == false' >/dev/null ||
  fail "file.read"
$runtime < "$work/write.ndjson" 2>/dev/null | jq -e '.success' >/dev/null || fail "file.write"
cmp -s "$ws/a.bin" "$ws/out.bin" || fail "file.write content"
"$writer" "$ws/base.bin" < "$ws/a.bin"
cmp -s "$ws/a.bin" "$ws/base.bin" || fail "write_fsync_rename content"
listed="$($runtime < "$work/list.ndjson" 2>/dev/null |
          jq -e 'select(.success) | .result.entries | length')" || fail "directory.list"
found="$(sh -c "$find_tree" | wc -l)"
tree_size="$(find "$ws/tree" -mindepth 1 | wc -l)"
echo "tree: $tree_source, $tree_size entries; directory.list gave $listed, find | head gave $found"

echo "== file.read, 10 MiB as Base64"
hyperfine --warmup 2 --runs 15 --output=pipe \
  -n "sha256sum + base64" "sh -c 'sha256sum $ws/a.bin; base64 -w0 $ws/a.bin >/dev/null'" \
  -n "orvex file.read" "$runtime < $work/read.ndjson"
base64 -w0 "$ws/a.bin" > "$work/a.b64"
echo "== file.write, 10 MiB (Base64 in the request), over an existing file"
hyperfine --warmup 2 --runs 15 --output=pipe \
  -n "write_fsync_rename" "$writer $ws/base.bin < $ws/a.bin" \
  -n "base64 -d | write_fsync_rename" "sh -c 'base64 -d < $work/a.b64 | $writer $ws/base.bin'" \
  -n "orvex file.write" "$runtime < $work/write.ndjson"
echo "== directory.list recursive, first $max_entries entries of $tree_source"
hyperfine --warmup 2 --runs 15 --output=pipe \
  -n "find -printf | head" "$find_tree" \
  -n "orvex directory.list" "$runtime < $work/list.ndjson"
