#!/bin/sh
# Two tablets of different models, which share one bootloader identity, updated at once with
# the console program through hidraw, libusb and udev; each is found again by its USB port.
. /vbl/scenario-lib.sh
wait_for_hidraw 6 || exit 100
./VarnBootLoaderCli --list
start=$(cut -d' ' -f1 /proc/uptime)
./VarnBootLoaderCli --all --no-progress --timeout 600
status=$?
echo "VBL-UPDATE-SECONDS $start $(cut -d' ' -f1 /proc/uptime)"
if [ $status -eq 0 ]; then
  # Both tablets restart into their new firmware: wait for their interfaces to come back.
  wait_for_hidraw 6 && echo "VBL-APPLICATION-BACK"
fi
exit $status
