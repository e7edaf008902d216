#!/usr/bin/env bash
# Times `vorn --no-daemon` against running the same `java` command directly, and prints both
# medians, the launcher's overhead and the ratio. Beside them it times the floor: the same
# JVM with only what every no-daemon run does around it (the `which java` probe, the run
# folder made and deleted), in plain system calls (launcher_floor). Builds the release preset first.
# Usage: bash bench/launcher_no_daemon.sh [runs]   (default 300 runs each, after 3 warm-ups)
# A JVM start varies by several milliseconds from run to run, so the medians need a few
# hundred runs to tell a difference of one millisecond.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-300}"
if [[ ! $runs =~ ^[1-9][0-9]{0,5}$ ]]; then
  echo "usage: bash bench/launcher_no_daemon.sh [runs, default 300]" >&2
  exit 2
fi

cmake --preset release >/dev/null
cmake --build --preset release --target vorn vorn_standin_jar launcher_floor >/dev/null

vorn="$PWD/build/release/vorn/launcher/vorn"
floor="$PWD/build/release/bench/launcher_floor"
jar="$PWD/build/release/testing/vorn-standin.jar"
work="$(mktemp -d "${TMPDIR:-/tmp}/vorn-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

project="$work/project"
mkdir -p "$project/out/vorn-launcher"
version="$(sed -n 's/^VORN_VERSION:INTERNAL=//p' "$PWD/build/release/CMakeCache.txt")"
printf '"%s"\n"%s"' "$version" "$jar" >"$project/out/vorn-launcher/resolve-runner"
export XDG_CACHE_HOME="$work/cache"
unset JAVA_HOME VORN_OUTPUT_DIR JDK_JAVA_OPTIONS JAVA_OPTS

# The command the launcher builds, run by hand in a prepared folder of the same shape.
run_folder="$project/out/vorn-no-daemon/direct00"
mkdir -p "$run_folder/sandbox"
printf '0 0' >"$run_folder/terminfo"
(cd "$project" && "$vorn" --no-daemon >/dev/null </dev/null)  # unpacks the terminal helper library once
lib_dir="$XDG_CACHE_HOME/vorn/jline/3.29.0"
# The launcher's arguments follow the run folder, and the JVM gets the two variables the
# launcher sets for it: the JVM's own work (the stand-in reports both) is the same on each side.
direct=(java -XX:+HeapDumpOnOutOfMemoryError -cp "$jar"
  "-Dlibrary.jline.name=libjlinenative.so" "-Dlibrary.jline.path=$lib_dir"
  vorn.daemon.VornNoDaemonMain "$run_folder" --no-daemon)
direct_env=(VORN_WORKSPACE_ROOT="$(cd "$project" && pwd -P)" VORN_EXECUTABLE_PATH="$(readlink -f "$vorn")")

# The sides run in rounds, one right after the other, and take turns at going first: a
# change of machine load, or what one run leaves behind for the next, hits every side alike.
# The clock is the shell's own, so no timing process runs inside a measured interval.
# Besides the ratio of the two medians, the median of the pairs' ratios: under a load that
# drifts within the run it compares runs made within the same second.
time_us() {
  local start=$EPOCHREALTIME end
  "$@" </dev/null >/dev/null
  end=$EPOCHREALTIME
  echo $((${end/./} - ${start/./}))
}
launcher_run() { cd "$project" && time_us "$vorn" --no-daemon; }
floor_run() { cd "$project" && export "${direct_env[@]}" && time_us "$floor" "${direct[@]:0:7}" "{run-folder}" --no-daemon; }
direct_run() { cd "$run_folder/sandbox" && export "${direct_env[@]}" && time_us "${direct[@]}"; }

pairs="$work/pairs"
for ((i = 0; i < runs + 3; i++)); do
  case $((i % 3)) in
    0) a=$(launcher_run); b=$(direct_run); c=$(floor_run) ;;
    1) b=$(direct_run); c=$(floor_run); a=$(launcher_run) ;;
    2) c=$(floor_run); a=$(launcher_run); b=$(direct_run) ;;
  esac
  if ((i >= 3)); then echo "$a $b $c" >>"$pairs"; fi
done
awk -v runs="$runs" '
  function median(v, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
    return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { a[NR] = $1; b[NR] = $2; c[NR] = $3; r[NR] = $1 / $2; f[NR] = $3 / $2 }
  END {
    ma = median(a, NR) / 1000; mb = median(b, NR) / 1000; mc = median(c, NR) / 1000
    mr = median(r, NR); mf = median(f, NR)
    printf "runs each:          %d (interleaved rounds, medians)\n", runs
    printf "vorn --no-daemon:   %.2f ms\n", ma
    printf "java directly:      %.2f ms\n", mb
    printf "launcher overhead:  %.2f ms\n", ma - mb
    printf "ratio:              %.3f\n", ma / mb
    printf "ratio of pairs:     %.3f (median)\n", mr
    printf "floor:              %.2f ms (probe, run folder and JVM only)\n", mc
    printf "floor / java:       %.3f (ratio of pairs %.3f)\n", mc / mb, mf
    printf "vorn / floor:       %.3f\n", ma / mc
  }' "$pairs"
