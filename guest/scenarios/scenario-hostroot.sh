#!/bin/sh
# The host's root as the guests' chroot, wherever the cache folder lies (under /tmp as well):
# the cache is seen and writable in the chroot (the wine prefix is written there) and udevd
# runs; with vbl.wine=1 on the kernel command line, wine starts on the prepared prefix and its
# plug and play service runs.
. /vbl/hostroot-lib.sh
. /vbl/wine-lib.sh

wine=0
for arg in $(cat /proc/cmdline); do
  [ "$arg" = vbl.wine=1 ] && wine=1
done
if [ $wine -eq 1 ]; then
  wine_root_up || exit 100
else
  host_root_up || exit 100
  udev_up || exit 101
fi
in_root /bin/test -d "$CACHE/udev/root" || { echo "no $CACHE/udev/root in the chroot"; exit 102; }
in_root /bin/sh -c "echo written >'$CACHE/udev/guest-wrote'" ||
  { echo "$CACHE is not writable in the chroot"; exit 103; }
echo "VBL-HOSTROOT cache $CACHE seen and writable"
if [ $wine -eq 1 ]; then
  wine_up || exit 104
  echo "VBL-HOSTROOT wine up"
fi
exit 0
