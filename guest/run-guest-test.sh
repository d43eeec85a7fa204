#!/bin/bash
# Boots a qemu guest with the simulated tablet attached over usbredir and runs one scenario in
# it; then checks the guest's exit status, its output, and the device program's result file.
#
#   run-guest-test.sh --bin BIN_DIR --cache CACHE_DIR --scenario NAME
#                     [--device-arg ARG]... [--expect-exit N] [--expect-output TEXT]...
#                     [--expect-result KEY=VALUE]... [--timeout SECONDS]
#
# BIN_DIR holds the programs the scenario runs (VarnBootLoaderCli, libVarn.BootLoaderSrc.so,
# config.ini, vbl-usbredir-device, guest_backend_tests). Every step is bounded; qemu and the
# device program are killed on exit.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin="" cache="" scenario="" timeout=300 expect_exit=0
device_args=() expect_output=() expect_result=()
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
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$bin" ] && [ -n "$cache" ] && [ -n "$scenario" ] || { echo "missing arguments" >&2; exit 2; }

"$here/fetch-kernel.sh" "$cache" || { echo "FAIL: no guest kernel" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vbl-guest-$scenario.XXXXXX")
qemu_pid="" device_pid=""
cleanup() {
  [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null
  [ -n "$device_pid" ] && kill "$device_pid" 2>/dev/null
  wait 2>/dev/null
  if [ "${keep:-0}" = 1 ]; then echo "logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The guest's payload: the programs, the scenario scripts and config.ini.
mkdir -p "$work/payload"
for f in VarnBootLoaderCli libVarn.BootLoaderSrc.so config.ini guest_backend_tests; do
  [ -e "$bin/$f" ] && cp -L "$bin/$f" "$work/payload/"
done
cp "$here"/scenarios/scenario-*.sh "$work/payload/"
"$here/make-initramfs.sh" "$work/initrd.cpio" "$cache" "$work/payload" ||
  { echo "FAIL: cannot pack the initramfs" >&2; exit 1; }

sock="$work/usbredir.sock"
start=$(date +%s)
timeout -k 5 "$timeout" qemu-system-x86_64 -accel tcg -m 256M -nographic -no-reboot \
  -kernel "$cache/vmlinuz" -initrd "$work/initrd.cpio" \
  -append "console=ttyS0 quiet panic=-1 vbl.scenario=$scenario" \
  -device qemu-xhci,id=xhci \
  -chardev socket,id=ur0,path="$sock",server=on,wait=off \
  -device usb-redir,chardev=ur0,bus=xhci.0 </dev/null >"$work/console.log" 2>&1 &
qemu_pid=$!
timeout -k 5 "$((timeout + 10))" "$bin/vbl-usbredir-device" --socket "$sock" \
  --result "$work/device.result" "${device_args[@]}" >"$work/device.log" 2>&1 &
device_pid=$!
wait "$qemu_pid"
qemu_status=$?
qemu_pid=""
# qemu gone: the device program sees the socket close and writes its result.
for _ in $(seq 1 100); do
  kill -0 "$device_pid" 2>/dev/null || break
  sleep 0.1
done
kill "$device_pid" 2>/dev/null
wait "$device_pid" 2>/dev/null
device_pid=""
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
for kv in "${expect_result[@]}"; do
  grep -qxF -- "$kv" "$work/device.result" 2>/dev/null || fail "device result lacks $kv"
done
if [ $failed -ne 0 ]; then
  echo "----- guest console"; tr -d '\r' <"$work/console.log" | grep -v '^\s*$' | tail -n 80
  echo "----- device program"; tail -n 40 "$work/device.log"
  echo "----- device result"; cat "$work/device.result" 2>/dev/null
  exit 1
fi
echo "----- device result"; cat "$work/device.result"
echo "PASS"
