#!/usr/bin/env bash
# Builds and runs every test: native (with the GTK window and the Linux HID backend),
# AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer, a smoke run of each fuzz
# target (clang, libFuzzer), the Windows modules under wine64, the end-to-end update in a qemu
# guest, and the packages. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/install-deps.sh all
# The compiler cache lives in ccache's own place (or CCACHE_DIR), shared by every clone; paths
# under the clone are hashed relative to it, so another clone of the same tree hits the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
export CTEST_OUTPUT_ON_FAILURE=1
jobs=$(nproc)

configure() {  # one configure per build folder
  local preset=$1
  if [ ! -f "build/$preset/CMakeCache.txt" ]; then
    cmake --preset "$preset" >/dev/null
  fi
}

step() { echo; echo "=== $* ($(date +%T))"; }

step "native build and tests"
configure native
cmake --build build/native -j"$jobs"
ctest --test-dir build/native -j"$jobs" --timeout 300 -LE 'guest|gui'

step "AddressSanitizer + UndefinedBehaviorSanitizer"
configure asan
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan -j"$jobs" --timeout 600 -LE 'guest|gui'

step "ThreadSanitizer"
configure tsan
cmake --build build/tsan -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan -j"$jobs" --timeout 600 -LE 'guest|gui'

step "fuzz targets: a short fixed number of runs each (scripts/fuzz-long.sh runs them long)"
configure fuzz
cmake --build build/fuzz -j"$jobs" --target vbl_fuzzers
ctest --test-dir build/fuzz -j"$jobs" --timeout 300 -L fuzz

step "Windows modules under wine64"
./scripts/test-windows.sh

step "export table of the i686 library"
VBL_PE_REQUIRED=1 ctest --test-dir build/native -R '^PeExports'

step "Linux window and guest end-to-end"
./scripts/test-linux.sh

step "packages: .deb and .rpm, installed and purged; the Windows zips and installers"
./scripts/test-packages.sh

step "pictures for the README, made again (not compared: they vary with fonts)"
./scripts/make-pictures.sh

step "all tests passed"
