#!/bin/sh
# The Linux console program as it runs for a user who is not root: on the host's own system
# (the chroot of hostroot-lib.sh) with udevd running the package's rules, over the guest
# kernel's hidraw nodes, which devtmpfs makes root's alone until udev has applied the rules.
# Four parts, each judged on the host:
#   list     tablet 0: `--list` by a member of the rule's group
#   update   tablet 0: the plain update by that member; the bootloader's arrival goes through
#            udev (its hidraw node is announced by udev while the program waits for it)
#   denied   tablet 2: the plain update by a user outside the group: a refusal, nothing erased
#   watch    tablet 1: `--watch` by that member while the host plugs the tablet in (last: a
#            guest that stops answering here leaves the other parts judged)
# The session's own status is 0 when every part ran.
. /vbl/scenario-lib.sh
. /vbl/hostroot-lib.sh

PROG=/opt/vbl
MEMBER=vblstation
OUTSIDER=vbloutsider

# The group that the package's rule gives the tablets' nodes to (Debian's plugdev when the rule
# names none: the user is then in a group that has no access, and the runs are refused).
rule_group() {
  g=$(sed -n 's/.*GROUP="\([^"]*\)".*/\1/p' /vbl/udev/*.rules | head -n1)
  echo "${g:-plugdev}"
}

# The programs copied into the chroot, readable to every user; the package's rules installed;
# the two users; udevd started.
station_up() {
  host_root_up || return 1
  mkdir -p "$ROOT$PROG" "$ROOT/etc/udev/rules.d"
  for f in VarnBootLoaderCli libVarn.BootLoaderSrc.so libVarn.BootLoaderSrc.so.1 config.ini; do
    cp "/vbl/$f" "$ROOT$PROG/" || return 1
  done
  chmod -R a+rX "$ROOT$PROG"
  cp /vbl/udev/*.rules "$ROOT/etc/udev/rules.d/" || return 1
  group=$(rule_group)
  echo "VBL-UDEV-GROUP $group"
  in_root /usr/sbin/groupadd -f "$group" || return 1
  in_root /usr/sbin/useradd -M -U -G "$group" "$MEMBER" || return 1
  in_root /usr/sbin/useradd -M -U "$OUTSIDER" || return 1
  udev_up || return 1
}

# The console program run by user $1 with the rest as its arguments: no capabilities, no way to
# gain any, a plain environment.
as_user() {
  user=$1
  shift
  in_root /usr/bin/setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs \
    /usr/bin/env -i PATH=/usr/bin:/bin HOME=/nonexistent LD_LIBRARY_PATH="$PROG" \
    XDG_STATE_HOME="/tmp/vbl-state-$user" "$PROG/VarnBootLoaderCli" "$@"
}

# The hidraw nodes as udev left them: owner, group, mode.
show_nodes() {
  for n in /dev/hidraw*; do
    [ -e "$n" ] && echo "VBL-NODE $(in_root /usr/bin/stat -c '%n %U %G %a' "$n")"
  done
}

begin_part() {
  part=$1
  echo "VBL-PART-BEGIN $part"
  part_start=$(cut -d' ' -f1 /proc/uptime)
}
end_part() {
  echo "VBL-PART-SECONDS $part $part_start $(cut -d' ' -f1 /proc/uptime)"
  echo "VBL-PART-EXIT $part $1"
}

# Tablet $1 plugged in (the host starts its device program) and its $2 hidraw nodes set up by
# udev.
attach() {
  echo "VBL-ATTACH $1"
  wait_for_hidraw "$2" || return 1
  udevadm_run settle --timeout=60
}
detach() {
  echo "VBL-DETACH $1"
  i=0
  while [ $i -lt 150 ] && ls /dev/hidraw* >/dev/null 2>&1; do
    sleep 0.2
    i=$((i + 1))
  done
  udevadm_run settle --timeout=60
}

part_list() {
  attach 0 3 || return 100
  show_nodes
  as_user "$MEMBER" --list </dev/null 2>&1
}

# The update, with udev's events on hidraw nodes logged: the bootloader (1a2b:3cff) must be
# among them.
part_update() {
  udevadm_run monitor --udev --subsystem-match=hidraw >/tmp/udev-monitor.log 2>&1 &
  monitor=$!
  sleep 2
  as_user "$MEMBER" --no-progress --timeout 600 </dev/null 2>&1
  status=$?
  if [ $status -eq 0 ]; then
    wait_for_hidraw 3 && udevadm_run settle --timeout=60 && echo "VBL-APPLICATION-BACK"
  fi
  kill "$monitor" 2>/dev/null
  sed 's/^/udev: /' /tmp/udev-monitor.log
  grep -qi "add .*:1A2B:3CFF\..*hidraw" /tmp/udev-monitor.log && echo "VBL-UDEV-BOOTLOADER-ADD"
  show_nodes
  return $status
}

# Waits until file $1 has at least $2 lines that hold $3 while the station ($station) runs,
# $4 seconds at most (by the clock: each round of polling is slow in an emulated guest).
wait_for_lines() {
  deadline=$(($(cut -d. -f1 /proc/uptime) + $4))
  n=0
  while [ "$(cut -d. -f1 /proc/uptime)" -lt $deadline ]; do
    [ "$(grep -c -- "$3" "$1" 2>/dev/null)" -ge "$2" ] && return 0
    if ! kill -0 "$station" 2>/dev/null; then
      echo "the station ended early"
      return 1
    fi
    sleep 0.5
    n=$((n + 1))
    [ $((n % 20)) -eq 0 ] && echo "VBL-WAIT \"$3\" in $1 at $(cut -d' ' -f1 /proc/uptime)"
  done
  echo "no \"$3\" in $1"
  return 1
}

part_watch() {
  # Started as a command, not through as_user: a function put in the background by busybox's
  # shell left the guest's console silent from then on.
  chroot "$ROOT" /usr/bin/setpriv --reuid="$MEMBER" --regid="$MEMBER" --init-groups \
    --no-new-privs /usr/bin/env -i PATH=/usr/bin:/bin HOME=/nonexistent LD_LIBRARY_PATH="$PROG" \
    XDG_STATE_HOME="/tmp/vbl-state-$MEMBER" "$PROG/VarnBootLoaderCli" --watch --no-progress --timeout 600 </dev/null >/tmp/watch.out \
    2>/tmp/watch.err &
  station=$!
  status=0
  if wait_for_lines /tmp/watch.err 1 "watching for configured tablets" 120; then
    echo
    attach 1 1 || status=100
    echo "VBL-WATCH tablet 1 attached at $(cut -d' ' -f1 /proc/uptime)"
    [ $status -eq 0 ] && { wait_for_lines /tmp/watch.out 1 "^summary " 420 || status=101; }
  else
    status=102
  fi
  kill -INT "$station" 2>/dev/null
  wait "$station"
  station_status=$?
  cat /tmp/watch.out
  sed 's/^/stderr: /' /tmp/watch.err
  [ $status -ne 0 ] && return $status
  return $station_status
}

part_denied() {
  attach 2 3 || return 100
  show_nodes
  as_user "$OUTSIDER" --no-progress --timeout 300 </dev/null 2>&1
}

station_up || exit 100
begin_part list
part_list
end_part $?
begin_part update
part_update
end_part $?
detach 0
begin_part denied
part_denied
end_part $?
detach 2
begin_part watch
part_watch
end_part $?
detach 1
exit 0
