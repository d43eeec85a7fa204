#!/bin/sh
# The console program's history of updates goes to a folder of the guest's own.
export XDG_STATE_HOME=/tmp/vbl-state
# Shared by the scenarios: wait until at least $1 hidraw nodes exist (the tablet has been
# enumerated and usbhid has bound), 30 s at most.
wait_for_hidraw() {
  i=0
  while [ $i -lt 150 ]; do
    n=$(ls /dev/hidraw* 2>/dev/null | wc -l)
    [ "$n" -ge "$1" ] && return 0
    sleep 0.2
    i=$((i + 1))
  done
  echo "no hidraw nodes appeared"
  return 1
}
