#!/bin/bash
# Prepares, once, the udev package that the guests which mount the host's root run (udevd,
# udevadm, the default rules): CACHE/udev/root holds it unpacked in the usr-merged layout, and
# the guest copies it over its view of the host's root. wine learns of hidraw removals and
# arrivals from udev only, and the non-root runs get their access from udev's rules.
#   prepare-udev.sh CACHE
# Idempotent: does nothing when CACHE/udev/ready exists.
set -euo pipefail
cache=${1:?usage: prepare-udev.sh CACHE}
mkdir -p "$cache/udev"
dir=$(cd "$cache/udev" && pwd)
exec 9>"$dir/lock"
flock 9
[ -f "$dir/ready" ] && exit 0

rm -rf "$dir/root" "$dir/tmp"
mkdir -p "$dir/tmp"
trap 'rm -rf "$dir/tmp"' EXIT

# The udev package of the host's release: its udevadm matches the host's libudev.
download() { (cd "$dir/tmp" && flock /tmp/apt.lock apt-get download -q udev) >"$dir/tmp/apt.log" 2>&1; }
if ! download; then
  # Stale package lists name a version the archive no longer holds: refresh once.
  flock /tmp/apt.lock apt-get update -qq >/dev/null 2>&1 || true
  download || { cat "$dir/tmp/apt.log" >&2; exit 1; }
fi
mkdir -p "$dir/tmp/x" "$dir/root/usr"
dpkg-deb -x "$dir"/tmp/udev_*.deb "$dir/tmp/x"
# /bin, /sbin and /lib are symlinks into /usr on the host: their contents go there.
for d in bin sbin lib; do
  if [ -d "$dir/tmp/x/$d" ]; then
    mkdir -p "$dir/root/usr/$d"
    cp -a "$dir/tmp/x/$d/." "$dir/root/usr/$d/"
  fi
done
[ -d "$dir/tmp/x/usr" ] && cp -a "$dir/tmp/x/usr/." "$dir/root/usr/"
[ -d "$dir/tmp/x/etc" ] && cp -a "$dir/tmp/x/etc" "$dir/root/"
[ -x "$dir/root/usr/bin/udevadm" ] && [ -L "$dir/root/usr/lib/systemd/systemd-udevd" ] ||
  { echo "prepare-udev: the udev package holds no udevadm or systemd-udevd" >&2; exit 1; }
touch "$dir/ready"
