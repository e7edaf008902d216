#!/usr/bin/env bash
# Checks that the folders under pelorand/, vorn/ and brondel/ depend on each other one way only.
#
# Every `#include "..."` in a source, header, test or fuzz target there is an edge from the
# including file's folder to the included header's folder; tests count like sources (a test in
# folder A that includes a header of folder B makes A depend on B). A folder is a directory with
# its own CMakeLists.txt, that is a library folder. A directory without one (fuzz/, testdata/, or
# a sub-folder such as error/conflict whose files its parent's CMakeLists.txt builds into the
# parent's library) belongs to the nearest folder above it that has one.
#
# Fails (exit 1), listing each fault with one example include per edge, when
#   - folders include each other, directly or through others (every strongly connected group of
#     two or more folders is printed with the edges between its members), or
#   - a folder includes a header of a folder above it (its parent or any ancestor).
# Headers of testing/ (the shared test helpers) and of the system are not part of the graph.
#
# Usage: bash scripts/layering.sh [--graph]
#   --graph  also prints every folder with its file count and the folders it includes
# Needs only bash, find, grep, sort and a POSIX awk (mawk on Debian).
set -euo pipefail
cd "$(dirname "$0")/.."

show_graph=0
for arg in "$@"; do
  case "$arg" in
    --graph) show_graph=1 ;;
    *) echo "layering: unknown option $arg (usage: layering.sh [--graph])" >&2; exit 2 ;;
  esac
done

roots=(pelorand vorn brondel)
for root in "${roots[@]}"; do
  [ -d "$root" ] || { echo "layering: no folder $root under $(pwd)" >&2; exit 2; }
done
sources=(--include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.c')
names=(-name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c')

# Three inputs for awk, separated by lines "--": the library folders, the scanned files, and
# the include lines as "file:line:text".
{
  find "${roots[@]}" -name CMakeLists.txt -printf '%h\n' | LC_ALL=C sort
  echo --
  find "${roots[@]}" -type f \( "${names[@]}" \) | LC_ALL=C sort
  echo --
  grep -rnE "${sources[@]}" '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${roots[@]}" \
    | LC_ALL=C sort -t: -k1,1 -k2,2n || true
} | awk -v show_graph="$show_graph" '
  # The folder a directory belongs to: itself or the nearest ancestor with a CMakeLists.txt.
  function folder_of(dir,   d) {
    d = dir
    while (!(d in is_lib)) {
      if (d !~ /\//) return add_node(dir)
      sub(/\/[^\/]*$/, "", d)
    }
    return d
  }
  function add_node(n) {
    if (!(n in index_of)) { nodes[++n_nodes] = n; index_of[n] = n_nodes }
    return n
  }
  function dir_of(path) { sub(/\/[^\/]*$/, "", path); return path }
  function is_above(upper, lower) {
    return upper != lower && index(lower "/", upper "/") == 1
  }
  function describe(u, v) {
    return sprintf("  %s -> %s (%d include%s), e.g. %s", u, v, count[u, v],
                   count[u, v] == 1 ? "" : "s", example[u, v])
  }

  $0 == "--" { part++; next }
  part == 0 { is_lib[$0] = 1; add_node($0); next }
  part == 1 { files[folder_of(dir_of($0))]++; n_files++; next }
  {
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    text = substr(rest, length(line) + 2)
    header = text; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
    if (header !~ /^(pelorand|vorn|brondel)\//) next
    u = folder_of(dir_of(file)); v = folder_of(dir_of(header))
    if (u == v) next
    if (!((u, v) in count)) {
      n_edges++
      sub(/^[[:space:]]+/, "", text)
      example[u, v] = file ":" line ": " text
    }
    count[u, v]++
    reach[u, v] = 1
  }

  END {
    # Which folder reaches which, through any path (Floyd-Warshall over a few dozen folders).
    for (k = 1; k <= n_nodes; k++)
      for (i = 1; i <= n_nodes; i++) {
        if (!((nodes[i], nodes[k]) in reach)) continue
        for (j = 1; j <= n_nodes; j++)
          if ((nodes[k], nodes[j]) in reach) reach[nodes[i], nodes[j]] = 1
      }

    if (show_graph) {
      print "layering: folders (files) and the folders they include"
      for (i = 1; i <= n_nodes; i++) {
        u = nodes[i]; deps = ""
        for (j = 1; j <= n_nodes; j++)
          if ((u, nodes[j]) in count) deps = deps " " nodes[j]
        printf "  %s (%d):%s\n", u, files[u] + 0, deps == "" ? " -" : deps
      }
    }

    # Two folders that reach each other belong to one cycle.
    cycles = 0
    for (i = 1; i <= n_nodes; i++) {
      u = nodes[i]
      if (u in in_cycle) continue
      members = u; size = 1
      for (j = i + 1; j <= n_nodes; j++) {
        v = nodes[j]
        if (((u, v) in reach) && ((v, u) in reach)) { members = members " " v; size++; in_cycle[v] = u }
      }
      if (size == 1) continue
      in_cycle[u] = u; cycles++
      printf "layering: cycle of %d folders that include each other: %s\n", size, members
      for (a = 1; a <= n_nodes; a++) {
        if (!(nodes[a] in in_cycle) || in_cycle[nodes[a]] != u) continue
        for (b = 1; b <= n_nodes; b++)
          if ((nodes[b] in in_cycle) && in_cycle[nodes[b]] == u && ((nodes[a], nodes[b]) in count))
            print describe(nodes[a], nodes[b])
      }
    }

    upward = 0
    for (i = 1; i <= n_nodes; i++)
      for (j = 1; j <= n_nodes; j++)
        if (((nodes[i], nodes[j]) in count) && is_above(nodes[j], nodes[i])) {
          if (upward++ == 0) print "layering: folders that include a folder above them:"
          print describe(nodes[i], nodes[j])
        }

    if (cycles + upward > 0) {
      printf "layering: FAILED: %d cycle%s, %d upward edge%s (%d files, %d folders, %d folder edges)\n",
             cycles, cycles == 1 ? "" : "s", upward, upward == 1 ? "" : "s", n_files, n_nodes, n_edges
      exit 1
    }
    printf "layering: ok: %d files in %d folders, %d folder edges; no folders include each other, none includes a folder above it\n",
           n_files, n_nodes, n_edges
  }'
