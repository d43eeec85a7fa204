#!/usr/bin/env bash
# The main job: builds the console updater and runs a one-key update against the simulated
# tablet, with the repository's config.ini, at USB full-speed timing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/install-deps.sh main
export CCACHE_DIR=${CCACHE_DIR:-$root/build/ccache}
if [ ! -f build/native/CMakeCache.txt ]; then
  cmake --preset native >/dev/null
fi
cmake --build build/native -j"$(nproc)" --target VarnBootLoaderCli
exec build/native/bin/VarnBootLoaderCli --simulate "$@"
