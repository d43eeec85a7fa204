#!/usr/bin/env bash
# Runs one Windows test program under wine64: run-under-wine.sh WINE64 PROGRAM [ARG]...
# (WINEPREFIX and WINEDEBUG come from the environment that CTest gives it).
# Under load, wine64 has been seen to end at once with a failure status and not one byte of
# output, before the program ran (0.06 s, beside stress-ng); a program that runs always prints
# something (GoogleTest's banner, a listing, the console program's lines). Such an empty failure
# is run once more, with a note on standard error; every other outcome stands as it is.
set -u
out=$(mktemp "${TMPDIR:-/tmp}/vbl-wine-run.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
for attempt in 1 2; do
  "$@" 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 2 ]; then
    exit "$status"
  fi
  echo "run-under-wine: wine64 ended with status $status and no output before the program" \
    "ran; running it once more" >&2
done
