#!/bin/bash
# Boots a qemu guest with the simulated tablet attached over usbredir and runs one scenario in
# it; then checks the guest's exit status, its output, and the device program's result file.
#
#   run-guest-test.sh --bin BIN_DIR --cache CACHE_DIR --scenario NAME
#                     [--device-arg ARG]... [--expect-exit N] [--expect-output TEXT]...
#                     [--expect-result KEY=VALUE]... [--timeout SECONDS]
#                     [--tablets N] [--tablet-arg I:ARG]... [--expect-result-of I:KEY=VALUE]...
#
# With --tablets N, N tablets are attached, each through its own usb-redir device and device
# program (numbered from 0); --device-arg and --expect-result hold for every one of them,
# --tablet-arg and --expect-result-of for tablet I only.
#
# BIN_DIR holds the programs the scenario runs (VarnBootLoaderCli, libVarn.BootLoaderSrc.so,
# config.ini, vbl-usbredir-device, guest_backend_tests). Every step is bounded; qemu and the
# device program are killed on exit.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin="" cache="" scenario="" timeout=300 expect_exit=0 tablets=1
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
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$bin" ] && [ -n "$cache" ] && [ -n "$scenario" ] || { echo "missing arguments" >&2; exit 2; }

"$here/fetch-kernel.sh" "$cache" || { echo "FAIL: no guest kernel" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vbl-guest-$scenario.XXXXXX")
qemu_pid="" device_pids=()
cleanup() {
  [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null
  for pid in "${device_pids[@]}"; do kill "$pid" 2>/dev/null; done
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
cp "$here"/scenarios/scenario-*.sh "$work/payload/"
"$here/make-initramfs.sh" "$work/initrd.cpio" "$cache" "$work/payload" ||
  { echo "FAIL: cannot pack the initramfs" >&2; exit 1; }

# Tablet 0 keeps the plain file names, so one-tablet runs look as before.
suffix() { [ "$1" -eq 0 ] && echo "" || echo "$1"; }
redir_args=()
for i in $(seq 0 $((tablets - 1))); do
  redir_args+=(-chardev "socket,id=ur$i,path=$work/usbredir$(suffix "$i").sock,server=on,wait=off"
               -device "usb-redir,chardev=ur$i,bus=xhci.0")
done
start=$(date +%s)
timeout -k 5 "$timeout" qemu-system-x86_64 -accel tcg -m 256M -nographic -no-reboot \
  -kernel "$cache/vmlinuz" -initrd "$work/initrd.cpio" \
  -append "console=ttyS0 quiet panic=-1 vbl.scenario=$scenario" \
  -device qemu-xhci,id=xhci "${redir_args[@]}" </dev/null >"$work/console.log" 2>&1 &
qemu_pid=$!
for i in $(seq 0 $((tablets - 1))); do
  own=()
  for ta in "${tablet_args[@]}"; do
    [ "${ta%%:*}" = "$i" ] && own+=("${ta#*:}")
  done
  n=$(suffix "$i")
  timeout -k 5 "$((timeout + 10))" "$bin/vbl-usbredir-device" --socket "$work/usbredir$n.sock" \
    --result "$work/device$n.result" "${device_args[@]}" "${own[@]}" >"$work/device$n.log" 2>&1 &
  device_pids+=($!)
done
wait "$qemu_pid"
qemu_status=$?
qemu_pid=""
# qemu gone: the device programs see their sockets close and write their results.
for pid in "${device_pids[@]}"; do
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
device_pids=()
echo "guest run: $(( $(date +%s) - start )) s (qemu status $qemu_status)"

failed=0
fail() { echo "FAIL: $*"; failed=1; }
status=$(sed -n 's/.*VBL-EXIT \([0-9]*\).*/\1/p' "$work/console.log" | tail -n1)
if [ -z "$status" ]; then
  fail "the guest did not finish the scenario (timeout $timeout s?)"
elif [ "$status" != "$expect_exit" ]; then
  fail "scenario exit status $status, expected $expect_exit"
fi
for text in "${expect_output[@]}"; do
  grep -qF -- "$text" "$work/console.log" || fail "guest output lacks \"$text\""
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
  echo "----- guest console"; tr -d '\r' <"$work/console.log" | grep -v '^\s*$' | tail -n 80
  for i in $(seq 0 $((tablets - 1))); do
    n=$(suffix "$i")
    echo "----- device program $i"; tail -n 40 "$work/device$n.log"
    echo "----- device result $i"; cat "$work/device$n.result" 2>/dev/null
  done
  exit 1
fi
for i in $(seq 0 $((tablets - 1))); do
  echo "----- device result $i"; cat "$work/device$(suffix "$i").result"
done
echo "PASS"
