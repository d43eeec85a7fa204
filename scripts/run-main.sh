#!/usr/bin/env bash
# The main job: builds the console updater and runs a one-key update against the simulated
# tablet, with the repository's config.ini, at USB full-speed timing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/install-deps.sh main
# The compiler cache lives in ccache's own place (or CCACHE_DIR), shared by every clone; paths
# under the clone are hashed relative to it, so another clone of the same tree hits the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
if [ ! -f build/native/CMakeCache.txt ]; then
  cmake --preset native >/dev/null
fi
cmake --build build/native -j"$(nproc)" --target VarnBootLoaderCli
exec build/native/bin/VarnBootLoaderCli --simulate "$@"
