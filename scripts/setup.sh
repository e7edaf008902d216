#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with; with --bench also
# the peers the benchmarks under bench/ compare with (Maven is in the main list already) and
# the profilers they are read with.
# Idempotent: packages already installed are skipped; works as root or through sudo.
# Usage: bash scripts/setup.sh [--bench]
set -euo pipefail

bench=false
for arg in "$@"; do
  case "$arg" in
    --bench) bench=true ;;
    *) echo "setup: unknown option $arg (usage: setup.sh [--bench])" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libcurl4-openssl-dev libexpat1-dev libgumbo-dev nlohmann-json3-dev
  libyaml-cpp-dev libarchive-dev libmagic-dev zlib1g-dev libzstd-dev libssl-dev
  libicu-dev libcpp-httplib-dev libpcre2-dev curl
  default-jdk-headless
  # a corpus of real POM files under /usr/share/maven-repo for the POM readers' tests
  maven libmaven-dependency-plugin-java junit4
  clang-19 libclang-rt-19-dev
  # llvm-symbolizer, so that a fuzz finding's stack names files and lines
  llvm-19
  tmux ncurses-bin
  # JARs built by the JVM index tests, and the musl loader that answers as ldd in its probe test
  zip musl
  # the single-file xz decoder, and the tools whose output the archive extraction tests compare with
  liblzma-dev unzip xz-utils bzip2 zstd
)
if $bench; then
  # Debian's ivy, beside which bench/ivy_resolve.sh resolves its generated repository; the
  # profilers the benchmarks are read with (perf, strace, valgrind's callgrind)
  packages+=(ivy linux-perf strace valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: missing packages (${missing[*]}) and neither root nor sudo to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}"
if ! "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  "${as_root[@]}" apt-get update
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
