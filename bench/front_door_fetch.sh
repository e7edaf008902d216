#!/usr/bin/env bash
# Resolves and fetches org.apache.maven:maven-core:3.8.7 through the front door from a
# loopback server that serves /usr/share/maven-repo (every file with its SHA-1 header), cold
# (fresh cache) and warm (again; the median of several runs), and compares with Debian's Maven
# on the same coordinates in the same run: `dependency:copy-dependencies` with an empty local
# repository and that server as its mirror (cold), `-o dependency:tree` and `-o
# dependency:copy-dependencies` with the filled one (warm). Prints the whole-process times,
# the ratios and each side's count of files fetched from the server. Maven's local repository
# is a throwaway one, so nothing is written under /usr/share; the script installs nothing.
# Builds the release preset first.
# Usage: bash bench/front_door_fetch.sh [warm runs of ours]   (default 11; their median counts)
set -euo pipefail
cd "$(dirname "$0")/.."
warm_runs="${1:-11}"
if [[ ! $warm_runs =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "usage: bash bench/front_door_fetch.sh [warm runs of ours, 1 to 9999; default 11]" >&2
  exit 2
fi
repo=/usr/share/maven-repo
core=org.apache.maven:maven-core:3.8.7
plugin=org.apache.maven.plugins:maven-dependency-plugin:3.5.0

if [[ ! -d $repo/org/apache/maven/maven-core/3.8.7 ]]; then
  echo "skipped: no maven-core 3.8.7 under $repo"
  exit 0
fi

cmake --preset release >/dev/null
cmake --build --preset release --target pelorand_front_door_fetch pelorand_front_door_serve >/dev/null
fetch="$PWD/build/release/bench/pelorand_front_door_fetch"
serve="$PWD/build/release/bench/pelorand_front_door_serve"

work="$(mktemp -d "${TMPDIR:-/tmp}/front-door-XXXXXX")"
coproc SERVER { "$serve" "$repo"; }
server_pid=$SERVER_PID
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
read -r port <&"${SERVER[0]}"
url="http://127.0.0.1:$port/maven2"
gets() { echo count >&"${SERVER[1]}"; local n; read -r n <&"${SERVER[0]}"; echo "$n"; }

# The shell's own clock, read without starting a process: a `date` per reading would add its
# own start and exit to every figure (a millisecond or more, beside a warm run of ~15 ms).
now_ns() { local t=${EPOCHREALTIME//[!0-9]/}; now=$((10#$t * 1000)); }
export PELORAND_CACHE="$work/cache" PELORAND_CONFIG_DIR="$work/config" BRONDEL_CONFIG="$work/brondel.json"

gets >/dev/null
now_ns; start=$now; "$fetch" "$url" "$core" >"$work/cold.txt"; now_ns; ours_cold=$((now - start))
ours_cold_gets=$(gets)
# One warm run is a few milliseconds, so a stray wake-up of another process moves it by a
# good part: the median of several.
warm_times=()
for ((i = 0; i < warm_runs; i++)); do
  now_ns; start=$now; "$fetch" "$url" "$core" >"$work/warm.txt"; now_ns; warm_times+=($((now - start)))
  cmp -s <(tail -n +2 "$work/cold.txt") <(tail -n +2 "$work/warm.txt") || echo "warning: a warm run listed other files"
done
ours_warm=$(printf '%s\n' "${warm_times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }')
ours_warm_gets=$(gets)
ours_files=$(head -1 "$work/cold.txt" | cut -d' ' -f2)

printf 'maven-core 3.8.7 through a loopback server of %s (%s jars)\n' "$repo" "$ours_files"
printf '  ours cold: %8.1f ms, %s files fetched\n' "$(echo "$ours_cold / 1000000" | bc -l)" "$ours_cold_gets"
printf '  ours warm: %8.1f ms (median of %s runs), %s files fetched\n' "$(echo "$ours_warm / 1000000" | bc -l)" "$warm_runs" "$ours_warm_gets"

if ! command -v mvn >/dev/null 2>&1; then
  echo "Debian's Maven is not installed: no comparison"
  exit 0
fi

project="$work/project"
mkdir -p "$project" "$work/m2"
IFS=: read -r g a v <<<"$core"
cat >"$project/pom.xml" <<POM
<project xmlns="http://maven.apache.org/POM/4.0.0"><modelVersion>4.0.0</modelVersion>
<groupId>bench</groupId><artifactId>bench</artifactId><version>1</version><packaging>pom</packaging>
<dependencies><dependency><groupId>$g</groupId><artifactId>$a</artifactId><version>$v</version></dependency></dependencies>
</project>
POM
cat >"$work/settings.xml" <<XML
<settings><mirrors><mirror><id>bench</id><mirrorOf>*</mirrorOf><url>$url</url></mirror></mirrors></settings>
XML
mvn_run() {
  (cd "$project" && mvn -q -B -s "$work/settings.xml" "-Dmaven.repo.local=$work/m2" "$@" >"$work/mvn.log" 2>&1) ||
    { echo "mvn $* failed; see its log:" >&2; tail -20 "$work/mvn.log" >&2; return 1; }
}
now_ns; start=$now; mvn_run "$plugin:copy-dependencies" "-DoutputDirectory=$work/cold-deps"; now_ns; maven_cold=$((now - start))
maven_cold_gets=$(gets)
now_ns; start=$now; mvn_run -o "$plugin:tree" "-DoutputFile=$work/tree.txt"; now_ns; maven_tree=$((now - start))
now_ns; start=$now; mvn_run -o "$plugin:copy-dependencies" "-DoutputDirectory=$work/warm-deps"; now_ns; maven_warm=$((now - start))
maven_warm_gets=$(gets)
maven_jars=$(find "$work/cold-deps" -name '*.jar' | wc -l)

awk -v oc="$ours_cold" -v ow="$ours_warm" -v mc="$maven_cold" -v mt="$maven_tree" -v mw="$maven_warm" \
  -v mcg="$maven_cold_gets" -v mwg="$maven_warm_gets" -v mj="$maven_jars" 'BEGIN {
  printf "  mvn copy-dependencies cold:    %8.1f ms, %s files fetched, %s jars copied\n", mc / 1e6, mcg, mj
  printf "  mvn -o dependency:tree warm:   %8.1f ms\n", mt / 1e6
  printf "  mvn -o copy-dependencies warm: %8.1f ms, %s files fetched\n", mw / 1e6, mwg
  printf "  cold ratio (ours / Maven copy-dependencies):  1/%.1f   (aim: below 1/5)\n", mc / oc
  printf "  warm ratio (ours / Maven -o tree):            1/%.1f   (aim: at most 1/100)\n", mt / ow
  printf "  warm ratio (ours / Maven -o copy-dependencies): 1/%.1f   (aim: below 1/50)\n", mw / ow
}'
