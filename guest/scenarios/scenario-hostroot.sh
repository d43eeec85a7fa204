#!/bin/sh
# The host's root as the guests' chroot, wherever the cache folder lies (under /tmp as well):
# the cache is seen and writable in the chroot (the wine prefix is written there), a wine
# server's private folder does not hide it, and udevd runs.
. /vbl/hostroot-lib.sh
host_root_up || exit 100
mkdir -p "$ROOT/tmp/.wine-0" && mount -t tmpfs -o mode=700 tmpfs "$ROOT/tmp/.wine-0" || exit 101
in_root /bin/test -d "$CACHE/udev/root" || { echo "no $CACHE/udev/root in the chroot"; exit 102; }
in_root /bin/sh -c "echo written >'$CACHE/udev/guest-wrote'" ||
  { echo "$CACHE is not writable in the chroot"; exit 103; }
udev_up || exit 104
echo "VBL-HOSTROOT cache $CACHE seen and writable"
exit 0
