#!/usr/bin/env bash
# Runs the tests the hard way, to catch the ones that pass only alone, in one order or on an
# idle machine (not part of CI: it takes a while):
#   1. the dev preset's whole suite under `ctest --repeat until-fail:3`, while a second copy
#      of the suite runs beside it as load;
#   2. every test binary whole, three times over in a shuffled order
#      (`--gtest_shuffle --gtest_repeat=3`), each from an empty folder of its own that it must
#      leave empty;
#   3. the whole suite under the tsan preset (ThreadSanitizer).
# Fails when any of them fails; logs stay under build/soak/.
#
#   bash scripts/soak.sh
#
# SOAK_JOBS sets ctest's parallelism (the number of cores), SOAK_BUILD_JOBS the builds' (the
# same), SOAK_BINARY_JOBS how many whole binaries run at once (4).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${SOAK_JOBS:-$(nproc)}"
build_jobs="${SOAK_BUILD_JOBS:-$(nproc)}"
binary_jobs="${SOAK_BINARY_JOBS:-4}"
logs="$PWD/build/soak"
rm -rf "$logs"
mkdir -p "$logs"

bash scripts/setup.sh
# The dev build as CI makes it (warnings are errors), so that the two share their objects.
VORN_WERROR="${VORN_WERROR:-ON}" cmake --preset dev >/dev/null
cmake --build --preset dev -j "$build_jobs"

failed=()

# 1. The suite under repeats, with a second copy of it as load.
echo "soak: the dev suite under --repeat until-fail:3, beside a second copy of it"
ctest --preset dev -j "$jobs" >"$logs/load.log" 2>&1 &
load=$!
if ctest --preset dev -j "$jobs" --repeat until-fail:3 >"$logs/repeat.log" 2>&1; then
  echo "soak: repeated suite passed ($(grep -E 'tests passed' "$logs/repeat.log"))"
else
  echo "soak: repeated suite FAILED (log: $logs/repeat.log)" >&2
  sed -n '/The following tests FAILED/,$p' "$logs/repeat.log" >&2
  failed+=("repeated suite")
fi
if wait "$load"; then
  echo "soak: the suite run as load passed"
else
  echo "soak: the suite run as load FAILED (log: $logs/load.log)" >&2
  sed -n '/The following tests FAILED/,$p' "$logs/load.log" >&2
  failed+=("suite as load")
fi

# 2. Every binary whole and shuffled, from an empty folder of its own.
run_binary() {
  local binary="$1" name folder status=0
  name="$(basename "$binary")"
  folder="$(mktemp -d "${TMPDIR:-/tmp}/soak-$name.XXXXXX")"
  (cd "$folder" && "$binary" --gtest_shuffle --gtest_repeat=3) >"$logs/$name.log" 2>&1 || status=$?
  if [ -n "$(ls -A "$folder")" ]; then
    echo "soak: $name left files in its working folder: $(ls -A "$folder" | head -n 5 | tr '\n' ' ')" >>"$logs/$name.log"
    [ "$status" -ne 0 ] || status=1
  fi
  rm -rf "$folder"
  echo "$status $name"
}
export -f run_binary
export logs
echo "soak: every test binary whole, shuffled, three times over"
mapfile -t binaries < <(find "$PWD/build/dev" -name '*_tests' -type f -executable | sort)
while read -r status name; do
  if [ "$status" -eq 0 ]; then
    echo "soak: $name passed"
  else
    seed="$(grep -m1 -oE 'Randomizing tests. orders with a seed of [0-9]+' "$logs/$name.log" | grep -oE '[0-9]+$' || true)"
    echo "soak: $name FAILED with status $status (seed ${seed:-?}; log: $logs/$name.log)" >&2
    grep -E '^\[  FAILED  \] .*\(|left files|ERROR: |WARNING: ThreadSanitizer|runtime error' "$logs/$name.log" | sort -u | head -n 20 >&2 || true
    failed+=("$name")
  fi
done < <(printf '%s\n' "${binaries[@]}" | xargs -P "$binary_jobs" -I{} bash -c 'run_binary "$1"' _ {})

# 3. The suite under ThreadSanitizer.
echo "soak: the suite under ThreadSanitizer"
# Warnings are the dev build's business; the optimised instrumented build meets a few false
# ones of g++ 12 (maybe-uninitialized) that must not stop the run.
VORN_WERROR=OFF cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$build_jobs"
if ctest --preset tsan -j "$jobs" >"$logs/tsan.log" 2>&1; then
  echo "soak: tsan suite passed ($(grep -E 'tests passed' "$logs/tsan.log"))"
else
  echo "soak: tsan suite FAILED (log: $logs/tsan.log)" >&2
  sed -n '/The following tests FAILED/,$p' "$logs/tsan.log" >&2
  failed+=("tsan suite")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "soak: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "soak: everything passed"
