#!/bin/sh
# A whole one-key update with the console program through hidraw, libusb and udev.
. /vbl/scenario-lib.sh
wait_for_hidraw 3 || exit 100
start=$(cut -d' ' -f1 /proc/uptime)
./VarnBootLoaderCli --no-progress --timeout 600
status=$?
echo "VBL-UPDATE-SECONDS $start $(cut -d' ' -f1 /proc/uptime)"
if [ $status -eq 0 ]; then
  # The tablet restarts into its new firmware: wait for its three interfaces to come back.
  wait_for_hidraw 3 && echo "VBL-APPLICATION-BACK"
fi
exit $status
