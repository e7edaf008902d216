#!/usr/bin/env bash
# The daemon client against an already running stand-in daemon (builds the release preset):
# - round trip of `vorn exit 0` compared with a minimal client sending the same handshake and
#   with a bare TCP connect, all three as processes, interleaved; medians and ratios;
# - relay throughput of 100 MB of daemon output (`vorn flood`) into a file compared with
#   `cat` of the same bytes into a file; best of the runs, and the ratio.
# Usage: bash bench/daemon_client.sh [round-trip runs] [throughput runs]   (default 200, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-200}"
flood_runs="${2:-5}"
bytes=$((100 * 1024 * 1024))

cmake --preset release >/dev/null
cmake --build --preset release --target vorn daemon_client_peers vorn_standin_jar >/dev/null

build="$PWD/build/release"
vorn="$build/vorn/launcher/vorn"
peers="$build/bench/daemon_client_peers"
jar="$build/testing/vorn-standin.jar"
work="$(mktemp -d "${TMPDIR:-/tmp}/vorn-bench-XXXXXX")"
project="$work/project"
daemon_dir="$project/out/vorn-daemon"
cleanup() {
  # End the stand-in daemon this script started, by the id it logged.
  if [[ -f "$daemon_dir/standin.log" ]]; then
    for pid in $(sed -n 's/^start pid=\([0-9]*\).*/\1/p' "$daemon_dir/standin.log"); do
      grep -q VornDaemonMain "/proc/$pid/cmdline" 2>/dev/null && kill "$pid"
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$project/out/vorn-launcher"
version="$(sed -n 's/^VORN_VERSION:INTERNAL=//p' "$PWD/build/release/CMakeCache.txt")"
printf '"%s"\n"%s"' "$version" "$jar" >"$project/out/vorn-launcher/resolve-runner"
export XDG_CACHE_HOME="$work/cache" VORN_SERVER_TIMEOUT_MILLIS=600000
unset JAVA_HOME VORN_OUTPUT_DIR JDK_JAVA_OPTIONS JAVA_OPTS JAVA_TOOL_OPTIONS VORN_STANDIN_DAEMON

(cd "$project" && "$vorn" exit 0 </dev/null)  # starts the daemon
"$peers" roundtrip "$runs" "$vorn" "$project" exit 0

best_ms() {
  local best="" start end t
  for ((i = 0; i < flood_runs; i++)); do
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    t=$(((end - start) / 1000))
    if [[ -z "$best" || "$t" -lt "$best" ]]; then best=$t; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }'
}
relay() { (cd "$project" && "$vorn" flood "$bytes" </dev/null >"$work/relayed.bin"); }
copy() { cat "$work/relayed.bin" >"$work/copied.bin"; }

relay  # warms the daemon's JIT and produces the bytes for cat
[[ $(stat -c %s "$work/relayed.bin") -eq $bytes ]] || { echo "relay lost bytes" >&2; exit 1; }
vorn_ms=$(best_ms relay)
cat_ms=$(best_ms copy)
cmp -s "$work/relayed.bin" "$work/copied.bin"
echo "relay of 100 MB:      best of $flood_runs"
awk -v v="$vorn_ms" -v c="$cat_ms" -v b="$bytes" 'BEGIN {
  printf "vorn flood > file:    %8.1f ms  (%.0f MB/s)\n", v, b / 1048576 / (v / 1000)
  printf "cat > file:           %8.1f ms  (%.0f MB/s)\n", c, b / 1048576 / (c / 1000)
  printf "vorn / cat:           %8.3f\n", v / c
}'
