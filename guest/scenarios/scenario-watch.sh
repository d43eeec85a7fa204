#!/bin/sh
# The station: one VarnBootLoaderCli --watch while the host plugs two tablets in, one after the
# other (each attached on request); each is updated once, then Ctrl-C ends the station.
. /vbl/scenario-lib.sh

# Waits until file $1 has at least $2 lines that hold $3, 10 minutes at most.
wait_for_lines() {
  i=0
  while [ $i -lt 1200 ]; do
    [ "$(grep -c -- "$3" "$1" 2>/dev/null)" -ge "$2" ] && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      echo "the station ended early, status $? (over 128: killed by signal status-128)"
      # A crash leaves the kernel's line on the faulting address.
      dmesg | grep -iE "segfault|trap|general protection|killed" | tail -5
      return 1
    fi
    sleep 0.5
    i=$((i + 1))
  done
  echo "no \"$3\" in $1"
  return 1
}
show() {
  cat /tmp/watch.out
  sed 's/^/stderr: /' /tmp/watch.err
}

./VarnBootLoaderCli --watch --no-progress --timeout 600 >/tmp/watch.out 2>/tmp/watch.err &
pid=$!
start=$(cut -d' ' -f1 /proc/uptime)
wait_for_lines /tmp/watch.err 1 "watching for configured tablets" || { show; exit 100; }
# A line of its own first: the host looks for the requests as whole words.
echo
echo "VBL-STATION-READY"
echo "VBL-ATTACH 0"
wait_for_lines /tmp/watch.out 1 "^summary " || { show; exit 101; }
echo "VBL-ATTACH 1"
wait_for_lines /tmp/watch.out 2 "^summary " || { show; exit 102; }
echo "VBL-UPDATE-SECONDS $start $(cut -d' ' -f1 /proc/uptime)"
kill -INT "$pid"
wait "$pid"
status=$?
show
exit $status
