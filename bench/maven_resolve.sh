#!/usr/bin/env bash
# Resolves org.apache.maven:maven-core:3.8.7 from /usr/share/maven-repo and prints our whole
# process's wall time, the in-process median per resolution, modules per second, and the
# ratio to Debian's `mvn -o dependency:tree` on the same coordinates in the same run, and the
# ratio of the in-process median to its floor: reading and parsing exactly the POMs that
# resolution reads (pelorand_maven_read_limit_bench; the aim is at most 2). Then,
# for four coordinates, prints our module:version set beside Maven's: "<" only ours, ">"
# only Maven's, "~" versions differ. The resolvers reconcile versions differently on
# purpose, so differences are reported, never failed on.
# Maven runs offline on a one-dependency POM against a throwaway local repository of
# symlinks, so nothing is written under /usr/share. Builds the release preset first.
# The in-process resolution and its limit run in alternating rounds, and the ratio printed is
# the median of the rounds' ratios: the machine's speed drifts over seconds, and two figures
# taken one right after the other see the same machine.
# Usage: bash bench/maven_resolve.sh [in-process repeats] [rounds]   (defaults 20 and 5)
set -euo pipefail
cd "$(dirname "$0")/.."
repeats="${1:-20}"
rounds="${2:-5}"
if [[ ! $repeats =~ ^[1-9][0-9]{0,5}$ || ! $rounds =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "usage: bash bench/maven_resolve.sh [in-process repeats, default 20] [rounds, default 5]" >&2
  exit 2
fi
repo=/usr/share/maven-repo
plugin=org.apache.maven.plugins:maven-dependency-plugin:3.5.0

if [[ ! -d $repo/org/apache/maven/maven-core/3.8.7 ]] || ! command -v mvn >/dev/null 2>&1 ||
  [[ ! -d $repo/org/apache/maven/plugins/maven-dependency-plugin/3.5.0 ]]; then
  echo "skipped: needs Debian's maven and libmaven-dependency-plugin-java (maven-core 3.8.7 under $repo)"
  exit 0
fi

cmake --preset release >/dev/null
cmake --build --preset release --target pelorand_maven_resolve_bench pelorand_maven_read_limit_bench >/dev/null
bench="$PWD/build/release/bench/pelorand_maven_resolve_bench"
limit_bench="$PWD/build/release/bench/pelorand_maven_read_limit_bench"

work="$(mktemp -d "${TMPDIR:-/tmp}/maven-resolve-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp -rs "$repo" "$work/repo"  # real folders, symlinked files: Maven's bookkeeping stays here

now_ns() { date +%s%N; }

# Maven's module:version set for one org:name:version, one per line.
maven_list() {
  local g a v
  IFS=: read -r g a v <<<"$1"
  local dir="$work/project-$a"
  mkdir -p "$dir"
  cat >"$dir/pom.xml" <<POM
<project xmlns="http://maven.apache.org/POM/4.0.0"><modelVersion>4.0.0</modelVersion>
<groupId>bench</groupId><artifactId>bench</artifactId><version>1</version><packaging>pom</packaging>
<dependencies><dependency><groupId>$g</groupId><artifactId>$a</artifactId><version>$v</version></dependency></dependencies>
</project>
POM
  (cd "$dir" && mvn -o -q -B "-Dmaven.repo.local=$work/repo" "$plugin:tree" "-DoutputFile=$dir/tree.txt" >"$dir/mvn.log" 2>&1) ||
    { echo "mvn failed for $1; see its log:" >&2; tail -20 "$dir/mvn.log" >&2; return 1; }
  # Lines "<tree>g:a:type[:classifier]:version:scope[ (optional)]" after the project's own line.
  tail -n +2 "$dir/tree.txt" | sed -E 's/^[-+|\\ ]*//; s/ .*$//' |
    awk -F: '{ v = (NF >= 6) ? $(NF-1) : $4; print $1 ":" $2 ":" v }'
}

# Our list for one coordinate from the bench's output.
our_list() { awk -v c="$2" '$1 == "list" { on = ($2 == c); next } on && /^  / { print $1 }' "$1"; }

core=org.apache.maven:maven-core:3.8.7

# Whole-process wall time: one resolution, process start to exit.
start=$(now_ns)
"$bench" "$repo" 1 "$core" >"$work/ours-once.txt"
ours_ns=$(($(now_ns) - start))

start=$(now_ns)
maven_list "$core" >"$work/maven-core.txt"
maven_ns=$(($(now_ns) - start))

# Each round: the in-process median, then the limit's median right after it.
: >"$work/rounds.txt"
for ((round = 0; round < rounds; round++)); do
  "$bench" "$repo" "$repeats" "$core" >"$work/ours-timed.txt"
  timing=$(grep '^time ' "$work/ours-timed.txt")
  limit=$("$limit_bench" "$repo" "$repeats" "$core")
  echo "$timing $limit" >>"$work/rounds.txt"
done

awk -v o="$ours_ns" -v m="$maven_ns" '
  function field(line, name) { match(line, name "=[0-9.]+"); return substr(line, RSTART + length(name) + 1, RLENGTH - length(name) - 1) }
  {
    split($0, parts, " limit ")
    r[NR] = field(parts[1], "median_ms"); f[NR] = field(parts[2], "median_ms")
    ratio[NR] = (f[NR] > 0) ? r[NR] / f[NR] : 0
    if (NR == 1) { modules = field(parts[1], "modules"); files = field(parts[2], "files") }
  }
  END {
    printf "maven-core 3.8.7 from %s\n", "'"$repo"'"
    printf "  our process wall time:   %8.1f ms\n", o / 1e6
    printf "  mvn -o dependency:tree:  %8.1f ms\n", m / 1e6
    printf "  ratio (ours / Maven):    1/%.0f   (aim: below 1/50)\n", m / o
    printf "  in-process median (%d modules) / read-and-parse limit median (%d files), per round:\n", modules, files
    for (i = 1; i <= NR; i++) printf "    round %d: %6.2f ms / %6.3f ms = %.2f\n", i, r[i], f[i], ratio[i]
    n = NR
    for (i = 1; i <= n; i++) sorted[i] = ratio[i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && sorted[j - 1] > sorted[j]; j--) { t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t }
    median = (n % 2) ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
    if (n > 0) printf "  in-process / read-and-parse limit: %.2f   (aim: at most 2; median of %d rounds)\n", median, n
  }' "$work/rounds.txt"

echo
for coords in "$core" org.apache.maven.plugins:maven-dependency-plugin:3.5.0 com.google.guava:guava:31.1-jre \
  org.apache.commons:commons-lang3:3.12.0; do
  "$bench" "$repo" 1 "$coords" >"$work/ours.txt"
  our_list "$work/ours.txt" "$coords" | sort -u >"$work/a.txt"
  if [[ $coords == "$core" ]]; then cp "$work/maven-core.txt" "$work/m.txt"; else maven_list "$coords" >"$work/m.txt"; fi
  # Maven's list includes the root's own line too: add ours for a like-for-like set.
  sort -u "$work/m.txt" -o "$work/b.txt"
  echo "$coords: ours $(wc -l <"$work/a.txt") modules, Maven $(wc -l <"$work/b.txt"); $(head -1 "$work/ours.txt" | cut -d' ' -f3-)"
  grep "^error " "$work/ours.txt" | sed "s/^error /  ! our fetch error: /" || true
  awk -F: 'FNR == NR { ours[$1 ":" $2] = $3; next } { maven[$1 ":" $2] = $3 }
    END {
      n = 0
      for (m in ours) if (!(m in maven)) { printf "  <  %s:%s (only ours)\n", m, ours[m]; n++ }
      for (m in maven) if (!(m in ours)) { printf "  >  %s:%s (only Maven)\n", m, maven[m]; n++ }
      for (m in ours) if ((m in maven) && ours[m] != maven[m]) { printf "  ~  %s ours %s, Maven %s\n", m, ours[m], maven[m]; n++ }
      if (n == 0) print "  same modules and versions"
    }' "$work/a.txt" "$work/b.txt" | sort
done
