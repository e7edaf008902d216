#!/usr/bin/env bash
# Generates an Ivy repository of 300 modules in the default layout (ivy.xml descriptors with
# dependencies among them, jars, ".sha1" files beside both), resolves its root module from
# file: through the front door and fetches its class path, and does the same with Debian's
# ivy (`java -jar /usr/share/java/ivy.jar` on a settings file with one filesystem resolver
# over the same tree) in the same run. Both sides run as whole processes with a fresh cache
# each time, process start included; prints the median wall times, modules per second and
# the ratio, and checks that both class paths hold the same jars. Without Debian's ivy
# (`bash scripts/setup.sh --bench` installs it) only our figures are printed. Builds the
# release preset first.
# Usage: bash bench/ivy_resolve.sh [runs per side]   (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-3}"
modules=300
root=org.bench.g0:m0:1.0
ivy_jar=/usr/share/java/ivy.jar

cmake --preset release >/dev/null
cmake --build --preset release --target pelorand_ivy_resolve >/dev/null
bench="$PWD/build/release/bench/pelorand_ivy_resolve"

work="$(mktemp -d "${TMPDIR:-/tmp}/ivy-resolve-XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$bench" generate "$work/tree" "$modules"
export PELORAND_CONFIG_DIR="$work/config" BRONDEL_CONFIG="$work/brondel.json"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ours=()
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/cache"
  start=$(now_ns)
  PELORAND_CACHE="$work/cache" "$bench" resolve "file://$work/tree" "$root" >"$work/ours.txt"
  ours+=($(($(now_ns) - start)))
done
ours_ns=$(printf '%s\n' "${ours[@]}" | median)
our_modules=$(awk '$1 == "modules" { print $2 }' "$work/ours.txt")
our_files=$(awk '$1 == "files" { print $2 }' "$work/ours.txt")
tail -n +3 "$work/ours.txt" | xargs -n1 basename | sort >"$work/ours-jars.txt"

printf 'generated Ivy repository of %s modules, root %s, %s runs a side (median)\n' "$modules" "$root" "$runs"
awk -v o="$ours_ns" -v m="$our_modules" -v f="$our_files" 'BEGIN {
  printf "  ours (whole process):  %8.1f ms, %s modules, %s jars, %8.0f modules/s\n", o / 1e6, m, f, m * 1e9 / o
}'

if [[ ! -f $ivy_jar ]] || ! command -v java >/dev/null 2>&1; then
  echo "  peer: Debian's ivy is not installed (bash scripts/setup.sh --bench installs it): no comparison"
  exit 0
fi

pattern="$work/tree/[organisation]/[module]/[revision]/[type]s/[artifact](-[classifier]).[ext]"
cat >"$work/ivysettings.xml" <<XML
<ivysettings>
  <settings defaultResolver="bench"/>
  <caches defaultCacheDir="$work/ivy-cache" useOrigin="true"/>
  <resolvers>
    <filesystem name="bench">
      <ivy pattern="$pattern"/>
      <artifact pattern="$pattern"/>
    </filesystem>
  </resolvers>
</ivysettings>
XML
IFS=: read -r org name rev <<<"$root"
peer=()
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/ivy-cache" "$work/ivy-cp.txt"
  start=$(now_ns)
  java -jar "$ivy_jar" -settings "$work/ivysettings.xml" -dependency "$org" "$name" "$rev" \
    -cachepath "$work/ivy-cp.txt" -warn >"$work/ivy.log" 2>&1 ||
    { echo "ivy failed; see its log:" >&2; tail -20 "$work/ivy.log" >&2; exit 1; }
  peer+=($(($(now_ns) - start)))
done
peer_ns=$(printf '%s\n' "${peer[@]}" | median)
tr ':' '\n' <"$work/ivy-cp.txt" | grep . | xargs -n1 basename | sort >"$work/ivy-jars.txt"
peer_files=$(wc -l <"$work/ivy-jars.txt")

awk -v o="$ours_ns" -v p="$peer_ns" -v m="$our_modules" -v f="$peer_files" 'BEGIN {
  printf "  Debian ivy (java -jar): %8.1f ms, %s jars, %8.0f modules/s\n", p / 1e6, f, m * 1e9 / p
  printf "  ratio (ivy / ours):     %8.1f x   (goal: at least 5)\n", p / o
}'
if cmp -s "$work/ours-jars.txt" "$work/ivy-jars.txt"; then
  echo "  same jars on both class paths"
else
  echo "  class paths differ (< ours only, > ivy only):"
  diff "$work/ours-jars.txt" "$work/ivy-jars.txt" | grep '^[<>]' | head -20 | sed 's/^/    /'
fi
