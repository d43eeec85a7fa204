#!/bin/bash
# Boots a qemu guest with the simulated tablet attached over usbredir and runs one scenario in
# it; then checks the guest's exit status, its output, and the device program's result file.
#
#   run-guest-test.sh --bin BIN_DIR --cache CACHE_DIR --scenario NAME
#                     [--device-arg ARG]... [--expect-exit N] [--expect-output TEXT]...
#                     [--expect-result KEY=VALUE]... [--timeout SECONDS]
#                     [--tablets N] [--tablet-arg I:ARG]... [--expect-result-of I:KEY=VALUE]...
#                     [--host-root] [--wine-prefix] [--wine WIN_BIN_DIR] [--attach-on-request]
#                     [--save DIR]
#   run-guest-test.sh --from DIR [--part NAME] [--tablets N] [--expect-...]...
#
# With --tablets N, N tablets are attached, each through its own usb-redir device and device
# program (numbered from 0); --device-arg and --expect-result hold for every one of them,
# --tablet-arg and --expect-result-of for tablet I only.
#
# BIN_DIR holds the programs the scenario runs (VarnBootLoaderCli, libVarn.BootLoaderSrc.so,
# config.ini, vbl-usbredir-device, guest_backend_tests). Every step is bounded; qemu and the
# device program are killed on exit.
#
# --expect-exit nonzero accepts any failure status.
#
# --host-root: the guest also gets the host's root file system read-only (virtfs) and the udev
# package prepared once in CACHE_DIR (prepare-udev.sh); the payload always holds the package's
# udev rules (udev/*.rules). --wine-prefix (implies --host-root): the wine prefix is prepared
# once in CACHE_DIR (prepare-wine.sh) and the guest is told to start wine (vbl.wine=1 on the
# kernel command line). --wine (implies --wine-prefix): the Windows console program, DLL and
# config.ini of WIN_BIN_DIR as well. --attach-on-request: tablet I's device program starts when the
# guest prints "VBL-ATTACH I" and is stopped (the tablet pulled out) on "VBL-DETACH I"; a
# later "VBL-ATTACH I" plugs it in again (a new device program, whose result replaces the
# first one's; its log is added to the first).
# --save DIR keeps the console log and the device programs' logs and results in DIR; --from DIR
# checks such a saved run without booting, and --part NAME judges only the part NAME of a
# session: its lines between "VBL-PART-BEGIN NAME" and "VBL-PART-EXIT NAME <status>", whose
# status is then the one checked.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin="" cache="" scenario="" timeout=300 expect_exit=0 tablets=1
wine="" host_root=0 wine_prefix=0 attach_on_request=0 save="" from="" part=""
device_args=() expect_output=() expect_result=() tablet_args=() expect_result_of=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --scenario) scenario=$2; shift 2 ;;
    --device-arg) device_args+=("$2"); shift 2 ;;
    --expect-exit) expect_exit=$2; shift 2 ;;
    --expect-output) expect_output+=("$2"); shift 2 ;;
    --expect-result) expect_result+=("$2"); shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --tablets) tablets=$2; shift 2 ;;
    --tablet-arg) tablet_args+=("$2"); shift 2 ;;
    --expect-result-of) expect_result_of+=("$2"); shift 2 ;;
    --wine) wine=$2; wine_prefix=1; host_root=1; shift 2 ;;
    --wine-prefix) wine_prefix=1; host_root=1; shift ;;
    --host-root) host_root=1; shift ;;
    --attach-on-request) attach_on_request=1; shift ;;
    --save) save=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --part) part=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
suffix() { [ "$1" -eq 0 ] && echo "" || echo "$1"; }  # tablet 0 keeps the plain file names

if [ -n "$part" ] && [ -z "$from" ]; then
  echo "--part goes with --from" >&2
  exit 2
fi
if [ -n "$from" ]; then
  work=$(cd "$from" && pwd) || { echo "FAIL: no saved run in $from" >&2; exit 1; }
else
  [ -n "$bin" ] && [ -n "$cache" ] && [ -n "$scenario" ] ||
    { echo "missing arguments" >&2; exit 2; }
  "$here/fetch-kernel.sh" "$cache" || { echo "FAIL: no guest kernel" >&2; exit 1; }
  cache=$(cd "$cache" && pwd)
  if [ $host_root -eq 1 ]; then
    "$here/prepare-udev.sh" "$cache" || { echo "FAIL: no udev package" >&2; exit 1; }
  fi
  if [ $wine_prefix -eq 1 ]; then
    "$here/prepare-wine.sh" "$cache" || { echo "FAIL: no wine prefix" >&2; exit 1; }
  fi

  if [ -n "$save" ]; then
    # A run that ends early must not leave an earlier run's logs to be judged.
    mkdir -p "$save"
    rm -f "$save"/console.log "$save"/device*.log "$save"/device*.result
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/vbl-guest-$scenario.XXXXXX")
  qemu_pid="" device_pids=()
  cleanup() {
    [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null
    for pid in "${device_pids[@]}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    if [ "${keep:-0}" = 1 ]; then echo "logs kept in $work"; else rm -rf "$work"; fi
  }
  trap cleanup EXIT

  # The guest's payload: the programs, the scenario scripts and config.ini.
  mkdir -p "$work/payload"
  # The image library goes in under each of its names: the program asks for it by its SONAME.
  for f in VarnBootLoaderCli libVarn.BootLoaderSrc.so libVarn.BootLoaderSrc.so.1 config.ini \
    guest_backend_tests; do
    [ -e "$bin/$f" ] && cp -L "$bin/$f" "$work/payload/"
  done
  cp "$here"/scenarios/*.sh "$work/payload/"
  mkdir -p "$work/payload/udev"
  cp "$here"/../udev/*.rules "$work/payload/udev/"
  qemu_extra=() memory=256M append=""
  if [ -n "$wine" ]; then
    mkdir -p "$work/payload/win"
    for f in VarnBootLoaderCli.exe Varn.BootLoaderSrc.dll config.ini; do
      cp "$wine/$f" "$work/payload/win/" || { echo "FAIL: no $wine/$f" >&2; exit 1; }
    done
  fi
  if [ $host_root -eq 1 ]; then
    # multidevs=remap: the host's /proc and /sys would otherwise collide with / in the guest.
    qemu_extra=(-virtfs
      "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap")
    memory=768M
    append=" vbl.cache=$cache"
    [ $wine_prefix -eq 1 ] && memory=1536M && append+=" vbl.wine=1"
  fi
  "$here/make-initramfs.sh" "$work/initrd.cpio" "$cache" "$work/payload" ||
    { echo "FAIL: cannot pack the initramfs" >&2; exit 1; }

  redir_args=()
  for i in $(seq 0 $((tablets - 1))); do
    redir_args+=(-chardev "socket,id=ur$i,path=$work/usbredir$(suffix "$i").sock,server=on,wait=off"
                 -device "usb-redir,chardev=ur$i,bus=xhci.0")
  done
  start=$(date +%s)
  timeout -k 5 "$timeout" qemu-system-x86_64 -accel tcg -m "$memory" -nographic -no-reboot \
    -kernel "$cache/vmlinuz" -initrd "$work/initrd.cpio" \
    -append "console=ttyS0 quiet panic=-1 vbl.scenario=$scenario$append" \
    -device qemu-xhci,id=xhci "${redir_args[@]}" "${qemu_extra[@]}" </dev/null \
    >"$work/console.log" 2>&1 &
  qemu_pid=$!
  start_device() {
    local i=$1 own=() ta n
    for ta in "${tablet_args[@]}"; do
      [ "${ta%%:*}" = "$i" ] && own+=("${ta#*:}")
    done
    n=$(suffix "$i")
    # Each tablet has a serial number of its own, as real ones do: a station tells them apart
    # by it (--tablet-arg I:--serial TEXT gives another).
    timeout -k 5 "$((timeout + 10))" "$bin/vbl-usbredir-device" --socket "$work/usbredir$n.sock" \
      --result "$work/device$n.result" --serial "$(printf 'VBLG%04d' "$i")" "${device_args[@]}" \
      "${own[@]}" >>"$work/device$n.log" 2>&1 &
    device_pids[$i]=$!
  }
  # Ends a device program: on SIGTERM (or when qemu has gone) it writes its result file.
  stop_device() {
    local pid=${device_pids[$1]:-}
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    device_pids[$1]=""
  }
  if [ $attach_on_request -eq 0 ]; then
    for i in $(seq 0 $((tablets - 1))); do start_device "$i"; done
  else
    # The requests handled so far, per tablet; the guest waits for each to take effect before
    # it asks for the next one, so at most one new request per tablet is seen at a time.
    attached=() detached=()
    while kill -0 "$qemu_pid" 2>/dev/null; do
      for i in $(seq 0 $((tablets - 1))); do
        asked=$(tr -d '\r' <"$work/console.log" | grep -cw "VBL-ATTACH $i")
        if [ "$asked" -gt "${attached[$i]:-0}" ]; then
          attached[$i]=$asked
          stop_device "$i"
          start_device "$i"
        fi
        asked=$(tr -d '\r' <"$work/console.log" | grep -cw "VBL-DETACH $i")
        if [ "$asked" -gt "${detached[$i]:-0}" ]; then
          detached[$i]=$asked
          stop_device "$i"
        fi
      done
      sleep 0.5
    done
  fi
  wait "$qemu_pid"
  qemu_status=$?
  qemu_pid=""
  # qemu gone: the device programs see their sockets close and write their results.
  for i in $(seq 0 $((tablets - 1))); do
    pid=${device_pids[$i]:-}
    [ -n "$pid" ] || continue
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    stop_device "$i"
  done
  device_pids=()
  echo "guest run: $(( $(date +%s) - start )) s (qemu status $qemu_status)"
  if [ -n "$save" ]; then
    cp "$work"/console.log "$work"/device*.log "$work"/device*.result "$save/" 2>/dev/null
  fi
fi

failed=0
fail() { echo "FAIL: $*"; failed=1; }
# What is judged: the whole console, or one part of a session.
judged="$work/console.log"
if [ -n "$part" ]; then
  judged=$(mktemp "${TMPDIR:-/tmp}/vbl-guest-part.XXXXXX")
  trap 'rm -f "$judged"' EXIT
  tr -d '\r' <"$work/console.log" |
    sed -n "/VBL-PART-BEGIN $part\$/,/VBL-PART-EXIT $part /p" >"$judged"
  status=$(sed -n "s/.*VBL-PART-EXIT $part \\([0-9]*\\).*/\\1/p" "$judged" | tail -n1)
  seconds=$(sed -n "s/.*VBL-PART-SECONDS $part \\([0-9.]*\\) \\([0-9.]*\\).*/\\1 \\2/p" "$judged")
  [ -n "$seconds" ] && echo "part $part: $(echo "$seconds" | awk '{ printf "%.0f", $2 - $1 }') s (guest clock)"
  [ -z "$status" ] && fail "the session did not finish part $part"
else
  status=$(sed -n 's/.*VBL-EXIT \([0-9]*\).*/\1/p' "$judged" | tail -n1)
  [ -z "$status" ] && fail "the guest did not finish the scenario (timeout $timeout s?)"
fi
if [ "$expect_exit" = nonzero ]; then
  [ "$status" = 0 ] && fail "exit status 0, expected a failure"
elif [ -n "$status" ] && [ "$status" != "$expect_exit" ]; then
  fail "exit status $status, expected $expect_exit"
fi
for text in "${expect_output[@]}"; do
  grep -qF -- "$text" "$judged" || fail "guest output lacks \"$text\""
done
for i in $(seq 0 $((tablets - 1))); do
  result="$work/device$(suffix "$i").result"
  for kv in "${expect_result[@]}"; do
    grep -qxF -- "$kv" "$result" 2>/dev/null || fail "device $i result lacks $kv"
  done
  for ikv in "${expect_result_of[@]}"; do
    [ "${ikv%%:*}" = "$i" ] || continue
    grep -qxF -- "${ikv#*:}" "$result" 2>/dev/null || fail "device $i result lacks ${ikv#*:}"
  done
done
if [ $failed -ne 0 ]; then
  echo "----- guest console"; tr -d '\r' <"$judged" | grep -v '^\s*$' | tail -n 80
  for i in $(seq 0 $((tablets - 1))); do
    n=$(suffix "$i")
    echo "----- device program $i"; tail -n 40 "$work/device$n.log" 2>/dev/null
    echo "----- device result $i"; cat "$work/device$n.result" 2>/dev/null
  done
  exit 1
fi
for i in $(seq 0 $((tablets - 1))); do
  echo "----- device result $i"; cat "$work/device$(suffix "$i").result" 2>/dev/null
done
echo "PASS"
