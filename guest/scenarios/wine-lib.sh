#!/bin/sh
# Shared by the wine scenarios: the host's root file system (shared read-only by qemu's virtfs)
# under an overlay on a tmpfs becomes the root of a chroot in which wine64 runs the Windows
# console program; wine's HID class stack (winebus on hidraw, hidclass, hid.dll) reaches the
# tablet through the guest kernel's hidraw devices, and its removals and arrivals through udevd.
# The kernel command line names the host folder with the prepared wine files (vbl.cache=DIR:
# DIR/wine/prefix, DIR/udev/root; see prepare-wine.sh and prepare-udev.sh).
WIN=/vbl-win
. /vbl/hostroot-lib.sh

# The host's root as the chroot (hostroot-lib.sh) with a private folder for wine's server
# sockets (/tmp/.wine-0: a wine server of the host must not be met there), the Windows
# programs (if the payload has them) copied in, and udevd started. Returns non-zero on the
# first step that fails.
wine_root_up() {
  host_root_up || return 1
  mkdir -p "$ROOT/tmp/.wine-0" && mount -t tmpfs -o mode=700 tmpfs "$ROOT/tmp/.wine-0" ||
    return 1
  if [ -d /vbl/win ]; then
    mkdir -p "$ROOT$WIN"
    cp -a /vbl/win/. "$ROOT$WIN/" || return 1
  fi
  # No tablet is attached yet: udevd needs no replay of the devices present.
  in_root /usr/lib/systemd/systemd-udevd --daemon || return 1
  WINEPREFIX="$CACHE/wine/prefix"
  return 0
}

# wine64 in the chroot, with the prepared prefix.
in_wine() {
  chroot "$ROOT" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root WINEPREFIX="$WINEPREFIX" \
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" /usr/lib/wine/wine64 "$@"
}

cli() {
  in_wine "$WIN/VarnBootLoaderCli.exe" "$@"
}

# The console program with its output through a pipe: on a terminal (the guest's console) wine
# would draw it with cursor escapes around every character. Returns the program's status.
cli_run() {
  { cli "$@" </dev/null 2>&1; echo $? >/tmp/cli-status; } | cat
  return "$(cat /tmp/cli-status)"
}

# Starts a persistent wine server and the prefix's services (wineboot), and waits until the
# plug and play service runs: device notifications need it. A plugplay that stopped is started
# again. Bounded (about 10 minutes).
wine_up() {
  chroot "$ROOT" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root WINEPREFIX="$WINEPREFIX" \
    /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
  timeout 300 chroot "$ROOT" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root \
    WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
  i=0
  while [ $i -lt 60 ]; do
    state=$(in_wine sc query plugplay </dev/null 2>&1)
    echo "$state" | grep -q RUNNING && return 0
    echo "$state" | grep -q STOPPED && in_wine sc start plugplay </dev/null >/dev/null 2>&1
    sleep 2
    i=$((i + 1))
  done
  echo "$state"
  echo "VBL-WINE the plug and play service did not start"
  return 1
}

# Ends the wine server and every wine process (winebus's device host with them), then starts
# wine again: the next part meets a winebus that knows only the tablets now present.
# winebus on udev (wine 8) keys a removal by device node and keeps the first entry it finds:
# after a tablet left and came back under other nodes (a restart), a stale entry was seen to
# remain and to hold the next tablet's hidraw node, so that tablet was never listed, or was
# listed while its input reports went to the stale entry.
wine_restart() {
  chroot "$ROOT" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root WINEPREFIX="$WINEPREFIX" \
    /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1
  timeout 120 chroot "$ROOT" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root \
    WINEPREFIX="$WINEPREFIX" /usr/lib/wine/wineserver -w </dev/null >/dev/null 2>&1
  start=$(cut -d' ' -f1 /proc/uptime)
  wine_up || return 1
  echo "VBL-WINE-UP-SECONDS $start $(cut -d' ' -f1 /proc/uptime)"
}

# Waits until the console program lists a tablet whose line holds $1 ("bootloader",
# "normal"): wine has enumerated its HID interface and enabled it. Bounded (about 5 minutes).
wait_listed() {
  i=0
  while [ $i -lt 60 ]; do
    # A listing that hangs (a device half gone in wine) must not stop the session.
    out=$(timeout 180 chroot "$ROOT" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root \
      WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
      /usr/lib/wine/wine64 "$WIN/VarnBootLoaderCli.exe" --list </dev/null 2>&1)
    if echo "$out" | grep -q "$1"; then
      echo "$out"
      return 0
    fi
    i=$((i + 1))
    if [ $((i % 5)) -eq 0 ]; then
      echo "VBL-WINE still no tablet in $1 mode listed; hidraw: $(ls /dev/hidraw* 2>&1)"
      echo "$out"
      # winebus sometimes misses an arrival that follows a removal closely: announce the
      # hidraw devices again.
      echo "VBL-WINE announcing the hidraw devices again"
      udevadm_run trigger --action=add --subsystem-match=hidraw
    fi
    sleep 1
  done
  echo "VBL-WINE no tablet in $1 mode listed"
  return 1
}

# Waits until no hidraw node is left (the tablet has left the bus) and for udev to settle.
# Bounded.
wait_no_hidraw() {
  i=0
  while [ $i -lt 150 ]; do
    ls /dev/hidraw* >/dev/null 2>&1 || break
    sleep 0.2
    i=$((i + 1))
  done
  udevadm_run settle --timeout=60
}

# Waits until wine lists no tablet, that is until it has taken a removal: an arrival right
# after it may be missed otherwise. Bounded.
wait_wine_lists_none() {
  i=0
  while [ $i -lt 30 ]; do
    timeout 180 chroot "$ROOT" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root \
      WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
      /usr/lib/wine/wine64 "$WIN/VarnBootLoaderCli.exe" --list </dev/null >/dev/null 2>&1
    [ $? -eq 4 ] && return 0
    sleep 1
    i=$((i + 1))
  done
  echo "VBL-WINE a removed tablet is still listed"
}

# Has the host pull the part's tablet out and, once wine has taken the removal, plug it in
# again; returns when wine lists it in its bootloader again.
replug_tablet() {
  echo "VBL-DETACH $part_tablet"
  wait_no_hidraw
  wait_wine_lists_none
  echo "VBL-ATTACH $part_tablet"
  wait_for_hidraw 1 || return 1
  wait_listed bootloader
}

# Runs one part of a session: asks the host for tablet $2 (the host starts its device program
# on "VBL-ATTACH"), runs the function $3, reports "VBL-PART-EXIT <name> <status>" and has the
# host pull the tablet out ("VBL-DETACH"). Its output lies between VBL-PART-BEGIN and -EXIT.
# The next part starts wine afresh, so only the kernel's removal is waited for.
run_part() {
  part_tablet=$2
  echo "VBL-PART-BEGIN $1"
  echo "VBL-ATTACH $2"
  start=$(cut -d' ' -f1 /proc/uptime)
  "$3"
  status=$?
  echo "VBL-PART-SECONDS $1 $start $(cut -d' ' -f1 /proc/uptime)"
  echo "VBL-PART-EXIT $1 $status"
  echo "VBL-DETACH $2"
  wait_no_hidraw
}
