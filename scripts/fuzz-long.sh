#!/usr/bin/env bash
# Runs the fuzz targets long, by hand, one after the other in one process each (one core).
#   fuzz-long.sh [SECONDS] [TARGET[=SECONDS]]...
# Without targets every target runs SECONDS (default 600). New inputs collect in
# build/fuzz/long/<target>/ (seeded from fuzz/corpus/<target>/, which is only read), crashes
# in build/fuzz/long/artifacts/; the total of executions is printed at the end. Copy an input
# that found a fault into fuzz/corpus/<target>/ once the fault is mended.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-600}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_frame fuzz_hex_records fuzz_profile fuzz_image_lines fuzz_trace fuzz_options fuzz_history)
fi

# The compiler cache lives in ccache's own place (or CCACHE_DIR), shared by every clone; paths
# under the clone are hashed relative to it, so another clone of the same tree hits the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
# VBL_FUZZ_SANITIZE=undefined: a build without AddressSanitizer (build/fuzz-undefined), several
# times faster, for volume; the invariants and UBSan's bounds checks still hold.
build=build/fuzz
configure=(cmake --preset fuzz)
if [ -n "${VBL_FUZZ_SANITIZE:-}" ]; then
  build=build/fuzz-${VBL_FUZZ_SANITIZE//;/-}
  configure+=(-B "$build" -DVBL_SANITIZE="$VBL_FUZZ_SANITIZE")
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  "${configure[@]}" >/dev/null
fi
names=()
for entry in "${targets[@]}"; do names+=("${entry%%=*}"); done
cmake --build "$build" -j"$(nproc)" --target "${names[@]}"

long=$build/long
mkdir -p "$long/artifacts"
total=0
failed=0
for entry in "${targets[@]}"; do
  name=${entry%%=*}
  time=$seconds
  [ "$entry" != "$name" ] && time=${entry#*=}
  mkdir -p "$long/$name"
  log="$long/$name.log"
  echo "=== $name for ${time}s ($(date +%T))"
  status=0
  ASAN_OPTIONS=detect_leaks=1 "$build/bin/$name" -max_total_time="$time" -max_len=4096 \
    -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$long/artifacts/$name-" "$long/$name" "fuzz/corpus/$name" >"$log" 2>&1 ||
    status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  total=$((total + runs))
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "    FINDING (exit $status): see $log and $long/artifacts/"
  fi
  echo "    $runs executions"
done
echo "=== total: $total executions"
exit $failed
