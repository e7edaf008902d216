#!/usr/bin/env bash
# Times `vorn --no-daemon` against running the same `java` command directly, and prints both
# medians, the launcher's overhead and the ratio. Builds the release preset first.
# Usage: bash bench/launcher_no_daemon.sh [runs]   (default 20 runs each, after 3 warm-ups)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-20}"

cmake --preset release >/dev/null
cmake --build --preset release --target vorn vorn_standin_jar >/dev/null

vorn="$PWD/build/release/vorn/launcher/vorn"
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

if command -v hyperfine >/dev/null 2>&1; then
  hyperfine -N --warmup 3 --runs "$runs" \
    --command-name "vorn --no-daemon" "bash -c 'cd $project && exec $vorn --no-daemon </dev/null >/dev/null'" \
    --command-name "java directly" "bash -c 'cd $run_folder/sandbox && export ${direct_env[*]} && exec ${direct[*]} </dev/null >/dev/null'"
  exit 0
fi

# Interleaved runs, so that a change in machine load hits both sides alike; medians.
time_ns() {
  local start end
  start=$(date +%s%N)
  "$@" </dev/null >/dev/null
  end=$(date +%s%N)
  echo $((end - start))
}
median_ms() { sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m / 1e6 }'; }

launcher_times="$work/launcher.times"
direct_times="$work/direct.times"
for ((i = 0; i < runs + 3; i++)); do
  a=$(cd "$project" && time_ns "$vorn" --no-daemon)
  b=$(cd "$run_folder/sandbox" && export "${direct_env[@]}" && time_ns "${direct[@]}")
  if ((i >= 3)); then
    echo "$a" >>"$launcher_times"
    echo "$b" >>"$direct_times"
  fi
done
launcher=$(median_ms <"$launcher_times")
plain=$(median_ms <"$direct_times")
echo "runs each:          $runs (medians)"
echo "vorn --no-daemon:   ${launcher} ms"
echo "java directly:      ${plain} ms"
awk -v a="$launcher" -v b="$plain" 'BEGIN {
  printf "launcher overhead:  %.2f ms\n", a - b
  printf "ratio:              %.3f\n", a / b
}'
