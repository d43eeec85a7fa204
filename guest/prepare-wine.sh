#!/bin/bash
# Prepares, once, the wine prefix that the wine guests read from the host through the overlay
# (udev, which they need as well, comes from prepare-udev.sh):
#   CACHE/wine/prefix      a wine prefix (no display: graphics driver "null"; winebus on the
#                          udev/hidraw bus, since with libSDL2 present it would start only SDL)
#   prepare-wine.sh CACHE
# Idempotent: does nothing when CACHE/wine/ready exists.
set -euo pipefail
cache=${1:?usage: prepare-wine.sh CACHE}
mkdir -p "$cache/wine"
dir=$(cd "$cache/wine" && pwd)
exec 9>"$dir/lock"
flock 9
[ -f "$dir/ready" ] && exit 0

wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -x "$wine64" ] || { echo "prepare-wine: wine64 is not installed" >&2; exit 1; }

rm -rf "$dir/prefix"

export WINEPREFIX="$dir/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine64" wineboot -i </dev/null >/dev/null 2>&1 || true
"$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
"$wine64" reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' \
  /t REG_DWORD /d 0 /f >/dev/null 2>&1
"$wineserver" -w
grep -q '"Enable SDL"=dword:00000000' "$dir/prefix/system.reg" ||
  { echo "prepare-wine: the prefix was not written" >&2; exit 1; }
touch "$dir/ready"
