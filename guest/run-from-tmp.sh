#!/bin/bash
# Runs run-guest-test.sh with the cache folder reached through a path under /tmp (a symbolic
# link to CACHE_DIR in a fresh folder there), as a clone under /tmp has it: the guests that
# mount the host's root must find it there too.
#   run-from-tmp.sh --cache CACHE_DIR [run-guest-test.sh arguments]...
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --cache ] || [ -z "${2:-}" ]; then
  echo "usage: run-from-tmp.sh --cache DIR ..." >&2
  exit 2
fi
mkdir -p "$2"
cache=$(cd "$2" && pwd -P) || exit 1
shift 2
dir=$(mktemp -d /tmp/vbl-from-tmp.XXXXXX)
trap 'rm -rf "$dir"' EXIT
ln -s "$cache" "$dir/guest-cache"
"$here/run-guest-test.sh" --cache "$dir/guest-cache" "$@"
