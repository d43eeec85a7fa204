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
# The simulated tablet's record goes to the build folder, not to the user's history of real
# tablets (build/native/state/varn-bootloader/simulated-history.jsonl).
export XDG_STATE_HOME="$root/build/native/state"
exec build/native/bin/VarnBootLoaderCli --simulate "$@"
