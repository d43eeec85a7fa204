#!/bin/bash
# Prepares, once, what the wine guests read from the host through the overlay:
#   CACHE/wine/prefix      a wine prefix (no display: graphics driver "null"; winebus on the
#                          udev/hidraw bus, since with libSDL2 present it would start only SDL)
#   CACHE/wine/udev-root   the udev package unpacked in the usr-merged layout (udevd, udevadm,
#                          rules), copied into the guest's root: wine learns of removals and
#                          arrivals of hidraw devices from udev only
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

rm -rf "$dir/prefix" "$dir/udev-root" "$dir/tmp"
mkdir -p "$dir/tmp"
trap 'rm -rf "$dir/tmp"' EXIT

# The udev package of the host's release: its udevadm matches the host's libudev.
download() { (cd "$dir/tmp" && flock /tmp/apt.lock apt-get download -q udev) >"$dir/tmp/apt.log" 2>&1; }
if ! download; then
  # Stale package lists name a version the archive no longer holds: refresh once.
  flock /tmp/apt.lock apt-get update -qq >/dev/null 2>&1 || true
  download || { cat "$dir/tmp/apt.log" >&2; exit 1; }
fi
mkdir -p "$dir/tmp/x" "$dir/udev-root/usr"
dpkg-deb -x "$dir"/tmp/udev_*.deb "$dir/tmp/x"
# /bin, /sbin and /lib are symlinks into /usr on the host: their contents go there.
for d in bin sbin lib; do
  if [ -d "$dir/tmp/x/$d" ]; then
    mkdir -p "$dir/udev-root/usr/$d"
    cp -a "$dir/tmp/x/$d/." "$dir/udev-root/usr/$d/"
  fi
done
[ -d "$dir/tmp/x/usr" ] && cp -a "$dir/tmp/x/usr/." "$dir/udev-root/usr/"
[ -d "$dir/tmp/x/etc" ] && cp -a "$dir/tmp/x/etc" "$dir/udev-root/"

export WINEPREFIX="$dir/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine64" wineboot -i </dev/null >/dev/null 2>&1 || true
"$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
"$wine64" reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' \
  /t REG_DWORD /d 0 /f >/dev/null 2>&1
"$wineserver" -w
grep -q '"Enable SDL"=dword:00000000' "$dir/prefix/system.reg" ||
  { echo "prepare-wine: the prefix was not written" >&2; exit 1; }
touch "$dir/ready"
