#!/bin/sh
# The Windows console program under wine, through wine's HID class stack on the guest kernel's
# hidraw devices: three parts, each with its own tablet (started in its bootloader: wine does
# not answer the indexed-string request that restarts a tablet) and wine started afresh for it
# (see wine_restart):
#   update   tablet 0: a whole update, then the tablet is listed again in normal mode
#   unplug   tablet 1: pulled out while programming (its device program's --unplug-at-record)
#   slow     tablet 2: a bootloader that answers READ_BOOT_INFO late (--reply-delay)
# The session's own status is 0 when every part ran; each part's outcome is in its
# VBL-PART-EXIT line, judged on the host.
. /vbl/scenario-lib.sh
. /vbl/wine-lib.sh

# The tablet waiting in its bootloader is listed, then updated. Under wine in an emulated guest
# the new firmware's interfaces reach wine's listing later than the program's few seconds of
# waiting for them, so the program does not wait (--no-confirm); part_update waits for the
# return itself, as long as wine takes.
# Under load, wine in the emulated guest has been seen to list a tablet and then pass on none
# of its input reports, to this run or the next, until the tablet was plugged in again. That
# ends in status 6, with nothing erased and the tablet still in its bootloader; the program
# advises to unplug the tablet, plug it in again and run it again, and so does the part, once,
# and says so.
# The tablets are of the first model, whose bootloader identity config.ini's second row shares:
# --row 1 names the model of a tablet found in its bootloader.
part_plain() {
  wait_for_hidraw 1 || return 100
  wait_listed bootloader || return 101
  cli_run --no-progress --no-confirm --timeout 600 --row 1
  status=$?
  if [ $status -eq 6 ]; then
    echo "VBL-RUN-AGAIN after status 6 (no READ_BOOT_INFO reply passed on by wine):" \
      "tablet $part_tablet plugged in again"
    replug_tablet || return 102
    cli_run --no-progress --no-confirm --timeout 600 --row 1
    status=$?
  fi
  return $status
}

part_update() {
  part_plain
  status=$?
  if [ $status -eq 0 ]; then
    # The new firmware's arrival, as wine reports it.
    wait_listed normal && echo "VBL-APPLICATION-BACK"
  fi
  return $status
}

start=$(cut -d' ' -f1 /proc/uptime)
wine_root_up || exit 100
wine_up || exit 101
echo "VBL-WINE-UP-SECONDS $start $(cut -d' ' -f1 /proc/uptime)"
run_part update 0 part_update
wine_restart || exit 102
run_part unplug 1 part_plain
wine_restart || exit 103
run_part slow 2 part_plain
exit 0
