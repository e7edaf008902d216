#!/usr/bin/env bash
# Builds the fuzz preset (libFuzzer on clang 19) and runs every registered fuzz target for a
# while, each seeded from its own corpus folders. Fails when any target finds a crash, a
# sanitizer report, a leak or an input slower than a second; the input is kept under
# build/fuzz/findings/.
#
#   bash scripts/fuzz.sh                 # every target, 60 s each
#   bash scripts/fuzz.sh 10              # every target, 10 s each
#   bash scripts/fuzz.sh 300 pelorand_util_web_page_fuzz
#
# FUZZ_SECONDS sets the default time per target; FUZZ_RSS_MB the memory limit (2048).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${FUZZ_SECONDS:-60}}"
shift $(( $# > 0 ? 1 : 0 ))
only=("$@")
rss_mb="${FUZZ_RSS_MB:-2048}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "fuzz: the time per target must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi

bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

build=build/fuzz
manifest="$build/fuzz/targets.tsv"
findings="$build/findings"
mkdir -p "$findings"

wanted() {
  [ ${#only[@]} -eq 0 ] && return 0
  local name
  for name in "${only[@]}"; do [ "$name" = "$1" ] && return 0; done
  return 1
}

failed=()
ran=0
while IFS=$'\t' read -r name binary dict seeds_line; do
  [ -n "$name" ] || continue
  wanted "$name" || continue
  IFS=$'\t' read -r -a seeds <<<"$seeds_line"
  # New inputs go to a working corpus of their own; the seed folders in the tree stay as they are.
  work="$build/corpus/$name"
  mkdir -p "$work"
  args=(-max_total_time="$seconds" -timeout=1 -rss_limit_mb="$rss_mb" -close_fd_mask=3
        -print_final_stats=1 -artifact_prefix="$findings/$name-")
  [ "$dict" != "-" ] && args+=(-dict="$dict")
  log="$build/logs/$name.log"
  mkdir -p "$(dirname "$log")"
  echo "fuzz: $name for ${seconds}s"
  ran=$((ran + 1))
  if "$binary" "${args[@]}" "$work" "${seeds[@]}" >"$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" | sed 's/^/  /' || true
  else
    echo "fuzz: $name FAILED (log: $log)" >&2
    tail -n 60 "$log" >&2
    failed+=("$name")
  fi
done <"$manifest"

if [ "$ran" -eq 0 ]; then
  echo "fuzz: no target matched ${only[*]:-(none registered)}" >&2
  exit 2
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}; inputs under $findings" >&2
  exit 1
fi
echo "fuzz: no findings"
