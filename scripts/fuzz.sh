#!/usr/bin/env bash
# Builds the fuzz preset (libFuzzer on clang 19) and runs every registered fuzz target for a
# while, each seeded from its own corpus folders, up to one target per core at once (each
# still for its whole time). Fails when any target finds a crash, a sanitizer report, a leak
# or an input slower than a second; the input is kept under build/fuzz/findings/. Each
# target's summary is printed as it ends, with the tail of its log when it failed; the whole
# logs stay under build/fuzz/logs/.
#
#   bash scripts/fuzz.sh                 # every target, 60 s each
#   bash scripts/fuzz.sh 10              # every target, 10 s each
#   bash scripts/fuzz.sh 300 pelorand_util_web_page_fuzz
#
# FUZZ_SECONDS sets the default time per target; FUZZ_RSS_MB the memory limit (2048);
# FUZZ_JOBS how many targets run at once (the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${FUZZ_SECONDS:-60}}"
shift $(( $# > 0 ? 1 : 0 ))
only=("$@")
rss_mb="${FUZZ_RSS_MB:-2048}"
jobs="${FUZZ_JOBS:-$(nproc)}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "fuzz: the time per target must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi
if ! [[ "$jobs" =~ ^[0-9]+$ ]] || [ "$jobs" -eq 0 ]; then
  echo "fuzz: FUZZ_JOBS must be a whole number of targets, not '$jobs'" >&2
  exit 2
fi

bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# A finding's stack names files and lines.
symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer
if [ ! -x "$symbolizer" ]; then
  echo "fuzz: $symbolizer is missing (Debian's llvm-19, which scripts/setup.sh installs)" >&2
  exit 2
fi
export ASAN_SYMBOLIZER_PATH="$symbolizer"

build=build/fuzz
manifest="$build/fuzz/targets.tsv"
findings="$build/findings"
logs="$build/logs"
mkdir -p "$findings" "$logs"

wanted() {
  [ ${#only[@]} -eq 0 ] && return 0
  local name
  for name in "${only[@]}"; do [ "$name" = "$1" ] && return 0; done
  return 1
}

# One target for its whole time; its output goes to its own log only.
run_target() {
  local name="$1" binary="$2" dict="$3"
  shift 3
  # New inputs go to a working corpus of their own; the seed folders in the tree stay as they are.
  local work="$build/corpus/$name"
  mkdir -p "$work"
  local args=(-max_total_time="$seconds" -timeout=1 -rss_limit_mb="$rss_mb" -close_fd_mask=3
              -print_final_stats=1 -artifact_prefix="$findings/$name-")
  [ "$dict" != "-" ] && args+=(-dict="$dict")
  exec "$binary" "${args[@]}" "$work" "$@" >"$logs/$name.log" 2>&1
}

# Prints what one finished target did, or the tail of its log when it failed.
report() {
  local name="$1" status="$2" log="$logs/$1.log"
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $name passed"
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" | sed 's/^/  /' || true
  else
    echo "fuzz: $name FAILED with status $status (log: $log)" >&2
    tail -n 60 "$log" | sed 's/^/  | /' >&2
    failed+=("$name")
  fi
}

declare -A names=()  # running pid -> target
# A run cut short takes its running targets with it.
trap 'for pid in "${!names[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
failed=()
ran=0

# Waits for one running target to end and reports it.
reap() {
  local pid status=0
  wait -n -p pid "${!names[@]}" || status=$?
  report "${names[$pid]}" "$status"
  unset "names[$pid]"
}

started=$(date +%s)
while IFS=$'\t' read -r name binary dict seeds_line; do
  [ -n "$name" ] || continue
  wanted "$name" || continue
  IFS=$'\t' read -r -a seeds <<<"$seeds_line"
  while [ ${#names[@]} -ge "$jobs" ]; do reap; done
  echo "fuzz: $name for ${seconds}s"
  run_target "$name" "$binary" "$dict" "${seeds[@]}" &
  names[$!]="$name"
  ran=$((ran + 1))
done <"$manifest"
while [ ${#names[@]} -gt 0 ]; do reap; done

if [ "$ran" -eq 0 ]; then
  echo "fuzz: no target matched ${only[*]:-(none registered)}" >&2
  exit 2
fi
echo "fuzz: $ran targets, $jobs at once, in $(( $(date +%s) - started ))s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}; inputs under $findings" >&2
  exit 1
fi
echo "fuzz: no findings"
