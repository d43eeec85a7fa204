#!/usr/bin/env bash
# Runs the README's test command several times in a row on a machine kept busy beside it, each
# run in a fresh clone of one commit, and stops at the first run that fails.
#
#   scripts/test-under-load.sh [COMMIT] [RUNS] [WORKDIR]
#
# COMMIT defaults to HEAD, RUNS to 3, WORKDIR to /tmp/vbl-under-load. `stress-ng --cpu N`
# (N = the number of cores) runs beside the whole series. The clones share ccache's own cache
# (or CCACHE_DIR when set), as every clone does. Each run's log is WORKDIR/run-<i>.log; one line per
# run (commit, status, seconds, load average at its end) goes to WORKDIR/summary.txt.
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
commit=$(git rev-parse --short "${1:-HEAD}") || exit 2
runs=${2:-3}
work=${3:-/tmp/vbl-under-load}
mkdir -p "$work"

if ! command -v stress-ng >/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get install -y stress-ng >/dev/null || { echo "cannot install stress-ng" >&2; exit 1; }
fi
stress-ng --cpu "$(nproc)" --timeout 0 >"$work/stress.log" 2>&1 &
stress=$!
trap 'kill "$stress" 2>/dev/null' EXIT

status=0
for i in $(seq 1 "$runs"); do
  clone="$work/clone-$i"
  rm -rf "$clone"
  git clone -q "$repo" "$clone" && git -C "$clone" checkout -q "$commit" || exit 1
  start=$(date +%s)
  (cd "$clone" && ./.ci/run) >"$work/run-$i.log" 2>&1
  status=$?
  line="run $i of $runs, commit $commit: status $status in $(($(date +%s) - start)) s, load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "$line" | tee -a "$work/summary.txt"
  [ $status -eq 0 ] || break
  rm -rf "$clone"
done
exit $status
