#!/usr/bin/env bash
# What the daemon resolution costs a launcher run (builds the release preset). In a copy of
# examples/hello, whose repository is the Maven-layout folder the build publishes, times
# `vorn` from start to exit after the daemon's greeting, with no daemon alive when a run starts:
# - warm: the memos hold the daemon class path, so the launcher starts the daemon at once;
# - cold: the memo and cache folders removed, so every run first resolves the daemon from
#   the local repository;
# - bare: `java -cp <jar> vorn.daemon.VornNoDaemonMain <folder>` of the same jar, one JVM;
# - warm daemon, for reference: a run against the daemon that the run before left alive.
# Interleaved runs, medians, then warm/bare, cold/bare and cold - warm (the resolution).
# Usage: bash bench/launcher_resolve.sh [runs]   (default 20 runs each, after 2 warm-ups)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-20}"

cmake --preset release >/dev/null
cmake --build --preset release --target vorn vorn_example_repo >/dev/null

build="$PWD/build/release"
vorn="$build/vorn/launcher/vorn"
version="$(sed -n 's/^VORN_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")"
repo="$build/example/repo"
jar="$repo/com/tovrane/vorn-runner-daemon_3/$version/vorn-runner-daemon_3-$version.jar"
work="$(cd "$(mktemp -d "${TMPDIR:-/tmp}/vorn-bench-XXXXXX")" && pwd -P)" # as the daemon's command line names it
hello="$work/hello"
out="$hello/out"
daemon_dir="$out/vorn-daemon"

# The stand-in daemons started in this folder, by the ids their log gives.
daemon_pids() { if [[ -f "$daemon_dir/standin.log" ]]; then sed -n 's/^start pid=\([0-9]*\).*/\1/p' "$daemon_dir/standin.log"; fi; }
# A process that is exiting has an empty command line while it still holds its files, and
# the first thread of a JVM is a zombie while the others still run: the daemon's lock and
# listening socket go only with its last thread. Until then a new launcher finds the lock
# held and connects to the daemon that is going away.
alive() {
  local stat cmdline tasks
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  if [[ ${stat%% *} == [ZX] ]]; then
    tasks=("/proc/$1/task/"*)
    ((${#tasks[@]} > 1))
    return
  fi
  cmdline=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null) || return 1
  [[ -z $cmdline || $cmdline == *VornDaemonMain*" $daemon_dir"* ]]
}
end_daemons() {
  local pid
  # One that is already exiting may be gone by the time it is signalled.
  for pid in $(daemon_pids); do if alive "$pid"; then kill "$pid" 2>/dev/null || true; fi; done
}
wait_daemons_gone() {
  local pid
  for pid in $(daemon_pids); do while alive "$pid"; do sleep 0.01; done; done
}
cleanup() {
  end_daemons
  rm -rf "$work"
}
trap cleanup EXIT

cp -r examples/hello "$hello"
export PELORAND_REPOSITORIES="file://$repo" PELORAND_CACHE="$work/cache" PELORAND_CONFIG_DIR="$work/config"
export XDG_CACHE_HOME="$work/xdg-cache" VORN_OUTPUT_DIR="$out"
unset JAVA_HOME JDK_JAVA_OPTIONS JAVA_OPTS JAVA_TOOL_OPTIONS VORN_STANDIN_DAEMON PELORAND_MIRRORS \
  PELORAND_EXTRA_MIRRORS VORN_LOCAL_TEST_OVERRIDE_COM_TOVRANE_VORN_RUNNER_DAEMON_3

time_ns() {
  local start end
  start=$(date +%s%N)
  local status=0
  "$@" </dev/null >"$work/last.out" || status=$?
  if ((status != 0)); then
    echo "$* exited with status $status; its output:" >&2
    cat "$work/last.out" >&2
    return 1
  fi
  end=$(date +%s%N)
  echo $((end - start))
}
median_ms() { sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m / 1e6 }'; }
greeted() {
  grep -q '^hello from the vorn build daemon' "$work/last.out" && return 0
  echo "no greeting from the daemon:" >&2
  cat "$work/last.out" >&2
  exit 1
}

# Daemons are stopped by the script (untimed) before a run that needs none alive, never by
# an idle time running out: a short one ends a daemon that a launcher slowed down by load
# has not reached yet, and the launcher's connection goes with it.
stop_daemons() {
  end_daemons
  wait_daemons_gone
}
run_vorn() { (cd "$hello" && VORN_SERVER_TIMEOUT_MILLIS=600000 time_ns "$vorn"); }
warm() { run_vorn; }
cold() {
  rm -rf "$out/vorn-launcher" "$PELORAND_CACHE"
  run_vorn
}
live() { run_vorn; }
bare_folder="$work/bare"
mkdir -p "$bare_folder/sandbox"
bare() { (cd "$bare_folder/sandbox" && time_ns java -cp "$jar" vorn.daemon.VornNoDaemonMain "$bare_folder"); }

for kind in warm cold bare live; do : >"$work/$kind.times"; done
for ((i = 0; i < runs + 2; i++)); do
  # One command a line: a failure in a list joined by && would not stop the script.
  a=$(warm)
  greeted
  stop_daemons
  b=$(cold)
  greeted
  stop_daemons
  c=$(bare)
  live >/dev/null # starts the daemon that the timed run finds
  d=$(live)
  greeted
  stop_daemons
  if ((i >= 2)); then
    echo "$a" >>"$work/warm.times"
    echo "$b" >>"$work/cold.times"
    echo "$c" >>"$work/bare.times"
    echo "$d" >>"$work/live.times"
  fi
done

warm_ms=$(median_ms <"$work/warm.times")
cold_ms=$(median_ms <"$work/cold.times")
bare_ms=$(median_ms <"$work/bare.times")
live_ms=$(median_ms <"$work/live.times")
echo "runs each:                 $runs (medians)"
echo "vorn, warm memos:          ${warm_ms} ms"
echo "vorn, cold memos:          ${cold_ms} ms"
echo "bare java of the jar:      ${bare_ms} ms"
echo "vorn, warm daemon:         ${live_ms} ms"
awk -v w="$warm_ms" -v c="$cold_ms" -v b="$bare_ms" 'BEGIN {
  printf "warm / bare:               %.3f\n", w / b
  printf "cold / bare:               %.3f\n", c / b
  printf "cold - warm (resolution):  %.2f ms  (goal under 20 ms: %.2f of it)\n", c - w, (c - w) / 20
}'
