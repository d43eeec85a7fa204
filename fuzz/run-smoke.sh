#!/usr/bin/env bash
# Smoke run of one fuzz target: a fixed number of runs starting from the seed corpus. New
# inputs go to a scratch folder; the seed folder is only read.
#   run-smoke.sh FUZZER SCRATCH_DIR SEED_DIR RUNS
set -euo pipefail
fuzzer=$1 scratch=$2 seeds=$3 runs=$4
rm -rf "$scratch"
mkdir -p "$scratch/new" "$scratch/artifacts"
exec "$fuzzer" -runs="$runs" -seed=1 -max_len=4096 -timeout=30 -rss_limit_mb=2048 \
  -artifact_prefix="$scratch/artifacts/" -print_final_stats=1 "$scratch/new" "$seeds"
