#!/bin/sh
# Shared by the scenarios that run programs on the host's own system: the host's root file
# system (shared read-only by qemu's virtfs) under an overlay on a tmpfs becomes the root of a
# chroot, with the kernel file systems mounted in it and udev (prepared by prepare-udev.sh)
# copied in. The kernel command line names the host's cache folder (vbl.cache=DIR).
#
# The chroot's /tmp is the host's /tmp under the overlay (writable, the writes stay in the
# guest): the repository, its build folder or the cache may lie under /tmp, and a tmpfs over
# it would hide them. Whoever needs a private folder there mounts a tmpfs on that folder only.
ROOT=/newroot

host_cache_dir() {
  for arg in $(cat /proc/cmdline); do
    case "$arg" in vbl.cache=*) echo "${arg#vbl.cache=}" ;; esac
  done
}

# A command in the chroot, as root.
in_root() {
  chroot "$ROOT" "$@"
}

# Mounts the host's root with an overlay and the kernel file systems inside it, and copies
# udev in. Paths on the host (the cache folder, which may be a symbolic link) are resolved
# inside the chroot only: an absolute link means nothing outside it. Sets CACHE. Returns
# non-zero on the first step that fails.
host_root_up() {
  CACHE=$(host_cache_dir)
  [ -n "$CACHE" ] || { echo "VBL-HOSTROOT no vbl.cache on the kernel command line"; return 1; }
  for m in $(cat /etc/vbl-modules-hostfs); do
    insmod /lib/modules/*/kernel/"$m" || { echo "VBL-MODULE-FAILED $m"; return 1; }
  done
  mkdir -p /hostfs /ovl "$ROOT"
  mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose,ro hostroot /hostfs ||
    return 1
  mount -t tmpfs -o mode=755 tmpfs /ovl || return 1
  mkdir -p /ovl/upper /ovl/work
  mount -t overlay overlay -o lowerdir=/hostfs,upperdir=/ovl/upper,workdir=/ovl/work "$ROOT" ||
    return 1
  mount -t proc proc "$ROOT/proc" &&
    mount -t sysfs sysfs "$ROOT/sys" &&
    mount -t devtmpfs devtmpfs "$ROOT/dev" &&
    mkdir -p "$ROOT/dev/pts" "$ROOT/dev/shm" &&
    mount -t devpts devpts "$ROOT/dev/pts" &&
    mount -t tmpfs tmpfs "$ROOT/dev/shm" &&
    mount -t tmpfs tmpfs "$ROOT/run" || return 1
  in_root /bin/test -d "$CACHE/udev/root" ||
    { echo "VBL-HOSTROOT the cache folder $CACHE/udev/root is not seen in the guest"; return 1; }
  # udev in the usr-merged layout: its folders merge into the host's /usr and /etc.
  in_root /bin/cp -a "$CACHE/udev/root/." / || return 1
  return 0
}

# Starts udevd in the chroot and has it apply its rules to the devices already present.
udev_up() {
  in_root /usr/lib/systemd/systemd-udevd --daemon || return 1
  udevadm_run trigger --action=add >/dev/null 2>&1
  udevadm_run settle --timeout=60
}

# udevadm in the chroot (it refuses to work in a chroot unless told to).
udevadm_run() {
  chroot "$ROOT" /usr/bin/env SYSTEMD_IGNORE_CHROOT=1 /usr/bin/udevadm "$@"
}
