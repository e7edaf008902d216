#!/usr/bin/env bash
# Checks that the libraries under pelorand/, vorn/ and brondel/ stand in the order of the layers
# declared below, each using only libraries of the layers beneath its own.
#
# A folder is a directory with its own CMakeLists.txt, that is a library folder. A directory
# without one (fuzz/, testdata/, or a sub-folder such as error/conflict whose files its
# parent's CMakeLists.txt builds into the parent's library) belongs to the nearest folder above
# it that has one. An edge goes from one folder to another when
#   - a file of the first has an `#include "..."` of a header of the second, or
#   - a CMakeLists.txt of the first links a target that the second's CMakeLists.txt declares.
# An edge is a production edge when some production code makes it: a source that a
# `vorn_library`, `add_library` or `add_executable` lists outside the tests' `if` blocks (those
# whose condition names a TEST, as `if(VORN_BUILD_TESTS)`), a header that such a source
# includes (directly or through other headers), or a link of such a target. Every other edge is
# test-only: only tests (`*_test.cpp`), test helpers (the peers and drivers of tests, the
# `*_test_support` headers, the links of test targets) and fuzz targets make it. Both kinds
# count in every check; test-only edges are listed apart.
#
# testing/ (the shared test helpers) stands outside the layers: any test may include it, and
# its own edges are listed among the test-only ones. Production code never includes it.
# bench/ and the system's headers are not part of the graph.
#
# Fails (exit 1), naming for each fault the including file and line (or the CMakeLists.txt
# line of the link) and the two folders, when
#   - an edge goes to a folder of the same layer or of a layer above (against the order),
#   - folders include each other, directly or through others (every strongly connected group
#     of two or more folders is printed with the edges between its members),
#   - a folder includes a header of a folder it lies in (its parent or any ancestor),
#   - production code includes a header of testing/, or
#   - a folder stands in no layer, in two, or a layer names a folder that does not exist.
# Exits 2 on an unknown option, a missing root folder, or a CMakeLists.txt whose parentheses
# do not pair up (a merge left half done, say), which it cannot read.
#
# Usage: bash scripts/layering.sh [--graph]
#   --graph  also prints every folder by layer with its file count, the folders its production
#            code uses and those only its tests use
# Needs only bash, find, grep, sort and a POSIX awk (mawk on Debian).
set -euo pipefail
cd "$(dirname "$0")/.."

# The layers, from the bottom up: a folder may use the folders of the layers below its own,
# never one of its own layer or above. Each folder stands above everything its production code
# uses; where the graph leaves room, it stands with the subsystems it belongs to (the cache's
# parts together, the configuration store above the caches, which get its credentials handed in,
# vorn above all of pelorand).
layers=(
  "pelorand/os"                                                           # the operating-system layer
  "pelorand/util/record pelorand/util/json pelorand/util/uri pelorand/util/validation"
  "pelorand/util/text pelorand/util/async"                                # text helpers; the effect runtime
  "pelorand/util/props pelorand/util/html pelorand/version"               # settings; listings; versions
  "pelorand/util/xml pelorand/util/print"                                 # XML readers; versions in reports
  "pelorand/core"                                                         # the data model, the repository contract
  "pelorand/resolution"                                                   # the engine and the derivation
  "pelorand/maven pelorand/ivy pelorand/paths pelorand/credentials pelorand/graph"
  "pelorand/cache/base pelorand/internal"                                 # what the caches share; front-door defaults
  "pelorand/parse pelorand/cache/download pelorand/cache/loggers/terminal pelorand/error"
  "pelorand/cache/file pelorand/cache/loggers pelorand/params"            # the artifact cache; progress; parameters
  "pelorand/cache/archive brondel/config"                                 # the archive cache; the configuration store
  "pelorand/internal/repositories"                                        # default sources, the store's among them
  "pelorand/api pelorand/jvm/util"                                        # the front door; the JVM's command output
  "pelorand/jvm"                                                          # the JVM index, cache and Java homes
  "vorn/constants"
  "vorn/client"
  "vorn/launcher"                                                         # the launcher and the `vorn` executable
)

show_graph=0
for arg in "$@"; do
  case "$arg" in
    --graph) show_graph=1 ;;
    *) echo "layering: unknown option $arg (usage: layering.sh [--graph])" >&2; exit 2 ;;
  esac
done

roots=(pelorand vorn brondel testing)
for root in "${roots[@]}"; do
  [ -d "$root" ] || { echo "layering: no folder $root under $(pwd)" >&2; exit 2; }
done
sources=(--include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.c')
names=(-name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c')
layer_text=$(printf '%s\n' "${layers[@]}")

# Five inputs for awk, each after a line "@@": the layers (one a line), the library folders,
# the scanned files, the include lines as "file:line:text", and the tokens of every
# CMakeLists.txt as "folder<TAB>line<TAB>token" (comments dropped, a quoted string one token,
# each parenthesis a token of its own).
{
  echo @@; printf '%s\n' "$layer_text"
  echo @@; find "${roots[@]}" -name CMakeLists.txt -printf '%h\n' | LC_ALL=C sort
  echo @@; find "${roots[@]}" -type f \( "${names[@]}" \) | LC_ALL=C sort
  echo @@
  grep -rnE "${sources[@]}" '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${roots[@]}" \
    | LC_ALL=C sort -t: -k1,1 -k2,2n || true
  echo @@
  find "${roots[@]}" -name CMakeLists.txt | LC_ALL=C sort | xargs awk '
    FNR == 1 { dir = FILENAME; sub(/\/CMakeLists\.txt$/, "", dir) }
    {
      s = $0
      while (s != "") {
        if (match(s, /^[[:space:]]+/)) { s = substr(s, RLENGTH + 1); continue }
        c = substr(s, 1, 1)
        if (c == "#") break
        if (c == "(" || c == ")") { tok = c; s = substr(s, 2) }
        else if (c == "\"") {
          end = index(substr(s, 2), "\"")
          if (end == 0) { tok = s; s = "" } else { tok = substr(s, 1, end + 1); s = substr(s, end + 2) }
        } else {
          match(s, /^[^[:space:]()"#]+/); tok = substr(s, 1, RLENGTH); s = substr(s, RLENGTH + 1)
        }
        printf "%s\t%d\t%s\n", dir, FNR, tok
      }
    }'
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
    if (n == "testing") return n
    if (!(n in index_of)) { nodes[++n_nodes] = n; index_of[n] = n_nodes }
    return n
  }
  function dir_of(path) { sub(/\/[^\/]*$/, "", path); return path }
  function is_above(upper, lower) {
    return upper != lower && index(lower "/", upper "/") == 1
  }
  function plural(n, word) { return n " " word (n == 1 ? "" : "s") }
  function evidence(u, v,   parts) {
    parts = ""
    if (n_inc[u, v]) parts = plural(n_inc[u, v], "include")
    if (n_link[u, v]) parts = parts (parts == "" ? "" : ", ") plural(n_link[u, v], "link")
    return parts
  }
  function describe(u, v) {
    return sprintf("  %s -> %s (%s), e.g. %s", u, v, evidence(u, v), example[u, v])
  }
  # One piece of evidence for the edge u -> v; production or not.
  function add_edge(u, v, what, prod, is_link) {
    if (u == v) return
    if (v == "testing") {
      if (prod) { bad_testing = bad_testing "\n  " what; n_bad_testing++ }
      return
    }
    if (!((u, v) in n_all)) {
      if (u == "testing") { tnodes[++n_tedges] = v } else { edges_u[++n_edges] = u; edges_v[n_edges] = v; reach[u, v] = 1 }
      example[u, v] = what
    }
    n_all[u, v]++
    if (is_link) n_link[u, v]++; else n_inc[u, v]++
    if (prod && !((u, v) in is_prod)) { is_prod[u, v] = 1; example[u, v] = what }
    lines[u, v] = lines[u, v] "\n    " what
  }
  # A CMakeLists.txt read to its end has closed every parenthesis it opened.
  function check_balanced() {
    if (cmake_dir != "" && depth != 0) unbalanced = unbalanced "\n  " cmake_dir "/CMakeLists.txt: a \"(\" left open"
    depth = 0; if_depth = 0
  }
  # The CMake commands that declare targets, their sources and their links.
  function is_gated(   k) {
    for (k = 1; k <= if_depth; k++) if (if_gated[k]) return 1
    return 0
  }
  function source_path(dir, src) {
    if (src ~ /^\$\{PROJECT_SOURCE_DIR\}\//) { sub(/^\$\{PROJECT_SOURCE_DIR\}\//, "", src); return src }
    return dir "/" src
  }
  function add_sources(dir, src,   n, parts, k, name) {
    if (src ~ /^\$\{[A-Za-z_0-9]+\}$/) {
      name = substr(src, 3, length(src) - 3)
      n = split(vars[name], parts, " ")
      for (k = 1; k <= n; k++) add_sources(dir, parts[k])
      return
    }
    if (src ~ /^\$/) return
    prod_file[source_path(dir, src)] = 1
  }
  function add_link(dir, line, lib, test) {
    if (lib ~ /^\$/ || lib ~ /::/) return
    n_links++; link_dir[n_links] = dir; link_line[n_links] = line; link_lib[n_links] = lib; link_test[n_links] = test
  }
  function command(   k, mode, gated, tgt) {
    if (cmd == "if") { if_gated[++if_depth] = 0; for (k = 1; k <= n_args; k++) if (args[k] ~ /TEST/) if_gated[if_depth] = 1; return }
    if (cmd == "endif") { if (if_depth > 0) if_depth--; return }
    if (cmd == "set") { vars[args[1]] = ""; for (k = 2; k <= n_args; k++) vars[args[1]] = vars[args[1]] " " args[k]; return }
    gated = is_gated() || cmd_dir == "testing" || cmd_dir ~ /^testing\//
    if (cmd == "vorn_library" || cmd == "add_executable" || cmd == "add_library") {
      target_dir[args[1]] = cmd_dir
      target_test[args[1]] = gated
      mode = cmd == "vorn_library" ? "" : "SOURCES"
      for (k = 2; k <= n_args; k++) {
        if (args[k] ~ /^(SOURCES|PUBLIC|PRIVATE|INTERFACE)$/) { mode = args[k]; continue }
        if (args[k] ~ /^(STATIC|SHARED|OBJECT|MODULE|IMPORTED|GLOBAL|EXCLUDE_FROM_ALL)$/) continue
        if (mode == "SOURCES") { if (!gated) add_sources(cmd_dir, args[k]) }
        else if (mode != "") add_link(cmd_dir, arg_line[k], args[k], gated)
      }
      return
    }
    if (cmd == "target_link_libraries") {
      tgt = args[1]
      for (k = 2; k <= n_args; k++)
        if (args[k] !~ /^(PUBLIC|PRIVATE|INTERFACE)$/) add_link(cmd_dir, arg_line[k], args[k], "?" tgt SUBSEP gated)
      return
    }
    if (cmd == "vorn_tests" || cmd == "vorn_fuzz") {
      target_dir[args[1] (cmd == "vorn_tests" ? "_tests" : "")] = cmd_dir
      target_test[args[1] (cmd == "vorn_tests" ? "_tests" : "")] = 1
      mode = ""
      for (k = 2; k <= n_args; k++) {
        if (args[k] ~ /^(SOURCES|LIBS|PROPERTIES|CORPUS|DICT)$/) { mode = args[k]; continue }
        if (mode == "LIBS") add_link(cmd_dir, arg_line[k], args[k], 1)
      }
    }
  }

  $0 == "@@" { part++; next }
  part == 1 {
    n_layers++
    layer_folders[n_layers] = $0
    n = split($0, members, " ")
    for (k = 1; k <= n; k++) {
      if (members[k] in layer_of) dup_layer = dup_layer "\n  " members[k] " (layers " layer_of[members[k]] " and " n_layers ")"
      else layer_of[members[k]] = n_layers
    }
    next
  }
  part == 2 { is_lib[$0] = 1; add_node($0); next }
  part == 3 { file_folder[$0] = folder_of(dir_of($0)); files[file_folder[$0]]++; n_files++; next }
  part == 4 {
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    text = substr(rest, length(line) + 2)
    header = text; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
    if (header !~ /^(pelorand|vorn|brondel|testing)\//) next
    sub(/^[[:space:]]+/, "", text)
    n_includes++; inc_file[n_includes] = file; inc_header[n_includes] = header; inc_what[n_includes] = file ":" line ": " text
    next
  }
  {
    split($0, t, "\t"); tok = t[3]
    if (t[1] != cmake_dir) { check_balanced(); cmake_dir = t[1] }
    if (tok == "(") {
      if (depth++ == 0) { cmd = tolower(pending); cmd_dir = t[1]; n_args = 0 }
      else args[++n_args] = tok
      next
    }
    if (tok == ")") {
      if (--depth == 0) command(); else if (depth > 0) args[++n_args] = tok
      else { unbalanced = unbalanced "\n  " t[1] "/CMakeLists.txt:" t[2] ": a \")\" closes nothing"; depth = 0 }
      next
    }
    if (depth == 0) { pending = tok; next }
    gsub(/^"|"$/, "", tok)
    args[++n_args] = tok; arg_line[n_args] = t[2]
  }

  END {
    check_balanced()
    if (unbalanced != "") {
      print "layering: cannot read the CMake files:" unbalanced
      exit 2
    }
    # Production files: the sources of production targets, then every header they reach.
    for (f in prod_file) if (f ~ /^testing\//) delete prod_file[f]
    do {
      grew = 0
      for (i = 1; i <= n_includes; i++)
        if ((inc_file[i] in prod_file) && !(inc_header[i] in prod_file) && inc_header[i] !~ /^testing\//) {
          prod_file[inc_header[i]] = 1; grew = 1
        }
    } while (grew)

    for (i = 1; i <= n_includes; i++)
      add_edge(file_folder[inc_file[i]], folder_of(dir_of(inc_header[i])), inc_what[i], inc_file[i] in prod_file, 0)
    for (i = 1; i <= n_links; i++) {
      lib = link_lib[i]
      if (!(lib in target_dir)) continue
      test = link_test[i]
      if (test ~ /^\?/) { split(substr(test, 2), tt, SUBSEP); test = tt[2] || target_test[tt[1]] }
      add_edge(folder_of(link_dir[i]), folder_of(target_dir[lib]),
               link_dir[i] "/CMakeLists.txt:" link_line[i] ": links " lib, !test, 1)
    }

    # Which folder reaches which, through any path (Floyd-Warshall over a few dozen folders).
    for (k = 1; k <= n_nodes; k++)
      for (i = 1; i <= n_nodes; i++) {
        if (!((nodes[i], nodes[k]) in reach)) continue
        for (j = 1; j <= n_nodes; j++)
          if ((nodes[k], nodes[j]) in reach) reach[nodes[i], nodes[j]] = 1
      }

    n_prod = 0
    for (e = 1; e <= n_edges; e++) if ((edges_u[e], edges_v[e]) in is_prod) n_prod++

    if (show_graph) {
      print "layering: folders by layer (files), the folders their production code uses; tests: those only their tests use"
      for (l = n_layers; l >= 1; l--) {
        n = split(layer_folders[l], members, " ")
        for (k = 1; k <= n; k++) {
          u = members[k]; deps = ""; tdeps = ""
          for (j = 1; j <= n_nodes; j++) {
            if (!((u, nodes[j]) in n_all)) continue
            if ((u, nodes[j]) in is_prod) deps = deps " " nodes[j]; else tdeps = tdeps " " nodes[j]
          }
          printf "  %2d %s (%d):%s%s\n", l, u, files[u] + 0, deps == "" ? " -" : deps, tdeps == "" ? "" : "; tests:" tdeps
        }
      }
      deps = ""
      for (k = 1; k <= n_tedges; k++) deps = deps " " tnodes[k]
      printf "   - testing (%d):%s\n", files["testing"] + 0, deps == "" ? " -" : deps
    }

    print "layering: test-only edges (made by tests, test helpers and fuzz targets alone):"
    for (e = 1; e <= n_edges; e++) if (!((edges_u[e], edges_v[e]) in is_prod)) print describe(edges_u[e], edges_v[e])
    for (k = 1; k <= n_tedges; k++) print describe("testing", tnodes[k])

    faults = 0
    stray = ""
    for (i = 1; i <= n_nodes; i++) if (!(nodes[i] in layer_of)) stray = stray "\n  " nodes[i]
    if (stray != "") { faults++; print "layering: folders in no layer (add them to the layers in scripts/layering.sh):" stray }
    gone = ""
    for (f in layer_of) if (!(f in index_of)) gone = gone "\n  " f
    if (gone != "") { faults++; print "layering: layers name folders that do not exist:" gone }
    if (dup_layer != "") { faults++; print "layering: folders in two layers:" dup_layer }

    against = 0
    for (e = 1; e <= n_edges; e++) {
      u = edges_u[e]; v = edges_v[e]
      if (!(u in layer_of) || !(v in layer_of) || layer_of[v] < layer_of[u]) continue
      if (against++ == 0) print "layering: edges against the order of the layers:"
      printf "  %s (layer %d) -> %s (layer %d), %s, %s:%s\n", u, layer_of[u], v, layer_of[v],
             (u, v) in is_prod ? "production" : "test-only", evidence(u, v), lines[u, v]
    }

    # Two folders that reach each other belong to one cycle.
    cycles = 0
    for (i = 1; i <= n_nodes; i++) {
      u = nodes[i]
      if (u in in_cycle) continue
      members_text = u; size = 1
      for (j = i + 1; j <= n_nodes; j++) {
        v = nodes[j]
        if (((u, v) in reach) && ((v, u) in reach)) { members_text = members_text " " v; size++; in_cycle[v] = u }
      }
      if (size == 1) continue
      in_cycle[u] = u; cycles++
      printf "layering: cycle of %d folders that include each other: %s\n", size, members_text
      for (a = 1; a <= n_nodes; a++) {
        if (!(nodes[a] in in_cycle) || in_cycle[nodes[a]] != u) continue
        for (b = 1; b <= n_nodes; b++)
          if ((nodes[b] in in_cycle) && in_cycle[nodes[b]] == u && ((nodes[a], nodes[b]) in n_all))
            print describe(nodes[a], nodes[b])
      }
    }

    upward = 0
    for (e = 1; e <= n_edges; e++)
      if (is_above(edges_v[e], edges_u[e])) {
        if (upward++ == 0) print "layering: folders that include a folder they lie in:"
        print describe(edges_u[e], edges_v[e])
      }

    if (n_bad_testing) print "layering: production code that includes a test helper of testing/:" bad_testing

    list_faults = faults
    faults += against + cycles + upward + n_bad_testing
    if (faults > 0) {
      printf "layering: FAILED: %s against the order, %s, %s into a folder they lie in, %s of testing/, %s in the layers (%d files, %d folders on %d layers, %d folder edges)\n",
             plural(against, "edge"), plural(cycles, "cycle"), plural(upward, "edge"), plural(n_bad_testing + 0, "production include"),
             plural(list_faults, "fault"), n_files, n_nodes, n_layers, n_edges
      exit 1
    }
    printf "layering: ok: %d files in %d folders on %d layers, %d folder edges (%d production, %d test-only, %d from testing/); every edge goes down the layers, no folders include each other, none includes a folder it lies in\n",
           n_files, n_nodes, n_layers, n_edges, n_prod, n_edges - n_prod, n_tedges
  }'
