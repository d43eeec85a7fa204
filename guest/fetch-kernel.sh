#!/bin/bash
# Fetches the Debian kernel package once and keeps, under CACHE, only what the guest needs:
# the kernel image and the USB host, HID and hidraw modules (with a module index from depmod),
# and for the wine guests the virtio, 9p and overlay modules that mount the host's root.
#   fetch-kernel.sh CACHE     ->  CACHE/vmlinuz, CACHE/modules/lib/modules/<version>/...
#                                 CACHE/modules.order (USB, HID), CACHE/modules-hostfs.order
# Idempotent: does nothing when CACHE/kernel-hostfs.ready exists.
set -euo pipefail
cache=${1:?usage: fetch-kernel.sh CACHE}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
[ -f "$cache/kernel-hostfs.ready" ] && exit 0

# The cloud kernel has no USB; the generic one has it as modules.
resolve() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/.*Depends: linux-image-\([0-9][^ ]*-amd64\)$/\1/p' | head -n1
}
version=$(resolve)
if [ -z "$version" ]; then
  flock /tmp/apt.lock apt-get update -qq >/dev/null 2>&1 || true
  version=$(resolve)
fi
if [ -z "$version" ]; then
  echo "fetch-kernel: cannot resolve the kernel version (run apt-get update?)" >&2
  exit 1
fi

work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
download() {
  (cd "$work" && flock /tmp/apt.lock apt-get download -q "linux-image-$version") \
    >"$work/apt.log" 2>&1
}
if ! download; then
  # Stale package lists name a version the archive no longer holds: refresh once.
  flock /tmp/apt.lock apt-get update -qq >/dev/null 2>&1 || true
  version=$(resolve)
  if ! download; then
    cat "$work/apt.log" >&2
    exit 1
  fi
fi
dpkg-deb -x "$work"/linux-image-"$version"_*.deb "$work/x"

kdir="$work/x/lib/modules/$version/kernel/drivers"
dest="$cache/modules/lib/modules/$version"
rm -rf "$cache/modules"
mkdir -p "$dest/kernel"
# Load order matters for insmod: each after what it depends on.
modules="usb/common/usb-common usb/core/usbcore usb/host/xhci-hcd usb/host/xhci-pci
         hid/hid hid/usbhid/usbhid hid/hid-generic"
: >"$cache/modules.order"
for m in $modules; do
  f=$(ls "$kdir/$m".ko* | head -n1)
  cp "$f" "$dest/kernel/"
  echo "$(basename "$f")" >>"$cache/modules.order"
done
# The host's root over virtio 9p, under an overlay (the wine guests); loaded only there.
hostfs="virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci 9pnet
        9pnet_virtio netfs fscache 9p overlay"
: >"$cache/modules-hostfs.order"
for m in $hostfs; do
  f=$(find "$work/x/lib/modules/$version/kernel" -name "$m.ko*" | head -n1)
  if [ -z "$f" ]; then
    # Built into this kernel: nothing to load.
    grep -q "/$m.ko" "$work/x/lib/modules/$version/modules.builtin" || {
      echo "fetch-kernel: module $m missing" >&2
      exit 1
    }
    continue
  fi
  cp "$f" "$dest/kernel/"
  echo "$(basename "$f")" >>"$cache/modules-hostfs.order"
done
cp "$work/x/lib/modules/$version"/modules.{order,builtin}* "$dest/" 2>/dev/null || true
depmod -b "$cache/modules" "$version"
cp "$work/x/boot/vmlinuz-$version" "$cache/vmlinuz"
echo "$version" >"$cache/kernel.ready"
echo "$version" >"$cache/kernel-hostfs.ready"
