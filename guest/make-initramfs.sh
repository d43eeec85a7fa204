#!/bin/bash
# Packs a guest initramfs: busybox, the kernel modules from fetch-kernel.sh, the guest's init,
# and the payload folder as /vbl with every shared library its programs need (found by ldd).
#   make-initramfs.sh OUT.cpio CACHE PAYLOAD_DIR
set -euo pipefail
out=${1:?usage: make-initramfs.sh OUT CACHE PAYLOAD}
cache=$(cd "${2:?}" && pwd)
payload=$(cd "${3:?}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

root=$(mktemp -d "${out}.root.XXXXXX")
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"  # mktemp makes it 0700: the guest's / must be open to every user
mkdir -p "$root"/{bin,sbin,dev,proc,sys,tmp,run,etc,lib,lib64,usr/lib}
cp /bin/busybox "$root/bin/busybox"
for applet in $(/bin/busybox --list); do
  [ "$applet" = busybox ] || ln -sf busybox "$root/bin/$applet"
done
cp -a "$cache/modules/lib/modules" "$root/lib/"
cp "$cache/modules.order" "$root/etc/vbl-modules"
# The host file system's modules, loaded by the wine scenarios only.
[ -f "$cache/modules-hostfs.order" ] && cp "$cache/modules-hostfs.order" "$root/etc/vbl-modules-hostfs"
install -m 755 "$here/guest-init.sh" "$root/init"
cp -a "$payload" "$root/vbl"
chmod 755 "$root/vbl"

# Shared libraries of every ELF program or library in the payload, at their host paths.
copy_libs() {
  ldd "$1" 2>/dev/null | awk '/=>/ { print $3 } /^\t\/.*ld-linux/ { print $1 }' |
    while read -r lib; do
      [ -n "$lib" ] && [ -e "$lib" ] || continue
      mkdir -p "$root$(dirname "$lib")"
      [ -e "$root$lib" ] || cp -L "$lib" "$root$lib"
    done
}
while IFS= read -r -d '' f; do
  if head -c4 "$f" | grep -q 'ELF'; then copy_libs "$f"; fi
done < <(find "$root/vbl" -type f -print0)
# Where the payload finds its own libraries (libVarn.BootLoaderSrc.so beside the programs).
echo "/vbl" >"$root/etc/ld.so.conf"

(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) >"$out.tmp"
mv "$out.tmp" "$out"
