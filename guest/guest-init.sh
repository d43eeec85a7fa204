#!/bin/sh
# The guest's init: mounts the kernel file systems, loads the USB and HID modules, runs the
# scenario named on the kernel command line (vbl.scenario=NAME runs /vbl/scenario-NAME.sh),
# prints its exit status as "VBL-EXIT <status>" and powers the guest off.
export PATH=/bin:/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
for m in $(cat /etc/vbl-modules); do
  insmod /lib/modules/*/kernel/"$m" || echo "VBL-MODULE-FAILED $m"
done
scenario=smoke
for arg in $(cat /proc/cmdline); do
  case "$arg" in vbl.scenario=*) scenario=${arg#vbl.scenario=} ;; esac
done
cd /vbl
export LD_LIBRARY_PATH=/vbl
if [ -x "/vbl/scenario-$scenario.sh" ]; then
  "/vbl/scenario-$scenario.sh"
  status=$?
else
  echo "no scenario $scenario"
  status=127
fi
echo "VBL-EXIT $status"
sync
poweroff -f
