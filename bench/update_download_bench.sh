#!/usr/bin/env bash
# Download and signature check of one package from the stand-in service over
# HTTPS on loopback: the updater's streamed download (hashed into an unnamed
# temporary file, then verified) against `curl -o` followed by `minisign -V`
# of the same file. Prints hyperfine's comparison and the peak resident
# memory of each side (GNU time). Needs the release build (orvex-service and
# bench/update_download_run). Temporary files go to $TMPDIR (default /tmp).
#   bench/update_download_bench.sh [MiB] [legacy]   (default 100; "legacy"
#   signs the bytes themselves instead of their BLAKE2b-512 digest)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVEX_BUILD_DIR:-$root/build/release}"
service="$build/service/orvex-service"
runner="$build/bench/update_download_run"
mib="${1:-100}"
legacy="${2:-}"
for bin in "$service" "$runner"; do
  [[ -x "$bin" ]] || { echo "missing $bin: build the release preset" >&2; exit 1; }
done
work="$(mktemp -d)"
service_pid=""
cleanup() {
  if [[ -n "$service_pid" ]]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/updates/files" "$work/stage"
head -c "$((mib * 1048576))" /dev/urandom > "$work/updates/files/package.tar.gz"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
sign_flags=()
[[ "$legacy" == "legacy" ]] && sign_flags=(-l)
minisign -S "${sign_flags[@]}" -s "$work/key.sec" -m "$work/updates/files/package.tar.gz" -x "$work/package.minisig" >/dev/null

"$service" --listen 127.0.0.1:0 --tls "$work/ca.pem" --updates "$work/updates" > "$work/service.out" 2>/dev/null &
service_pid=$!
for _ in $(seq 100); do [[ -s "$work/service.out" ]] && break; sleep 0.05; done
base="$(head -n1 "$work/service.out")"
url="$base/updates/files/package.tar.gz"
export SSL_CERT_FILE="$work/ca.pem"
echo "package: $mib MiB ${legacy:-prehashed}, from $url"

reference="curl -sf --cacert $work/ca.pem -o $work/stage/curl.bin $url && minisign -Vq -p $work/key.pub -x $work/package.minisig -m $work/stage/curl.bin"
updater="$runner $url $work/package.minisig $work/key.pub $work/stage"
hyperfine --warmup 1 --runs 5 -n "curl -o + minisign -V" "$reference" -n "updater download + verify" "$updater"

/usr/bin/time -o "$work/rss.txt" -f '%M' bash -c "curl -sf --cacert $work/ca.pem -o $work/stage/curl.bin $url"
curl_rss="$(cat "$work/rss.txt")"
/usr/bin/time -o "$work/rss.txt" -f '%M' minisign -Vq -p "$work/key.pub" -x "$work/package.minisig" -m "$work/stage/curl.bin"
minisign_rss="$(cat "$work/rss.txt")"
/usr/bin/time -o "$work/rss.txt" -f '%M' $updater
updater_rss="$(cat "$work/rss.txt")"
echo "peak RSS: curl $((curl_rss / 1024)) MiB, minisign -V $((minisign_rss / 1024)) MiB, updater $((updater_rss / 1024)) MiB"
