#!/usr/bin/env bash
# Builds the release preset and runs the launcher in examples/hello: it resolves its daemon
# from the Maven-layout folder the build published (a real resolution, reading the file:
# repository in place), starts it and prints the daemon's greeting. Everything it writes
# stays in the build tree. Run it again within a minute and the same daemon answers ("run 2").
# One line announces each stage, since the first build takes minutes without other output.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout="$(pwd -P)"
echo "demo: 1/3 setup: the Debian packages the build needs (scripts/setup.sh)"
bash scripts/setup.sh
echo "demo: 2/3 build: the release preset's vorn and the example repository"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target vorn vorn_example_repo >/dev/null
example="$checkout/build/release/example"
echo "demo: 3/3 run: vorn in examples/hello"
cd "$checkout/examples/hello"
PELORAND_REPOSITORIES="file://$example/repo" \
PELORAND_CACHE="$example/cache" \
PELORAND_CONFIG_DIR="$example/config" \
VORN_OUTPUT_DIR="$example/out" \
XDG_CACHE_HOME="$example/xdg-cache" \
  exec "$checkout/build/release/vorn/launcher/vorn"
