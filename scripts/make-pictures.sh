#!/usr/bin/env bash
# Makes the README's pictures in docs/pictures/: the GTK window (under Xvfb) and the Win32
# window (under wine) after a finished one-key update on the simulated tablet, and a terminal
# while the console program updates three simulated tablets. scripts/test-all.sh runs it after
# the Windows and Linux tests. Pictures differ with fonts and versions, so nothing compares
# them, and a picture that cannot be made is named on standard error and left as it was: this
# script does not fail the test command.
#   make-pictures.sh     (VBL_JOBS: parallel jobs, default 2)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1
jobs=${VBL_JOBS:-2}
out=docs/pictures
native=build/native
bin=$native/bin
mkdir -p "$out"
work=$(mktemp -d /tmp/vbl-pictures.XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

skipped() { echo "make-pictures: $*; the picture in $out is left as it was" >&2; }
# Keeps a new picture, and says so when it is larger than the README's pictures should be.
keep() {
  local from=$1 name=$2 size
  "$bin/vbl_picture" png "$from" "$out/$name" || { skipped "$name not converted"; return; }
  size=$(stat -c %s "$out/$name")
  echo "make-pictures: $out/$name ($size bytes)"
  [ "$size" -lt 102400 ] || echo "make-pictures: $out/$name is larger than 100 kB" >&2
}

[ -f "$native/CMakeCache.txt" ] || cmake --preset native >/dev/null
if ! cmake --build "$native" -j"$jobs" --target VarnBootLoaderCli vbl_terminal_capture \
    vbl_picture gtk_tests >/dev/null; then
  skipped "the native build failed"
  exit 0
fi

# A terminal of 100 x 17: three tablets at once, their bars below the lines printed.
command=(--simulate --all --sim-count 3)
if "$bin/vbl_terminal_capture" "$work/screen.txt" 100 17 "$bin/VarnBootLoaderCli" \
    --config config.ini "${command[@]}"; then
  { echo "\$ VarnBootLoaderCli ${command[*]}"; cat "$work/screen.txt"; } >"$work/terminal.txt"
  "$bin/vbl_picture" text "$work/terminal.txt" "$work/terminal.png" &&
    keep "$work/terminal.png" terminal-run.png
else
  skipped "the terminal run failed"
fi

# The GTK window, as its test leaves it after "Burn success." (run as a desktop user where
# scripts/test-linux.sh set one up).
mkdir -p "$work/gtk"
if xvfb=$(command -v xvfb-run) &&
  GTEST_FILTER='*OneKeyUpdateOnSimulatedTablet*' VBL_SCREENSHOT_DIR="$work/gtk" \
    tests/gtk/run-gtk-tests.sh "$xvfb" "$bin/gtk_tests" >/dev/null &&
  [ -f "$work/gtk/gtk-main-window.png" ]; then
  keep "$work/gtk/gtk-main-window.png" gtk-window.png
else
  skipped "the GTK window's test made no picture"
fi

# The Win32 window under wine, from the x86_64 build of scripts/test-windows.sh.
mkdir -p "$work/win32"
if [ ! -f build/mingw-x64/CMakeCache.txt ]; then
  skipped "no build/mingw-x64 (scripts/test-windows.sh makes it)"
elif cmake --build build/mingw-x64 -j"$jobs" --target win32_e2e_tests >/dev/null &&
  VBL_SCREENSHOT_DIR="$work/win32" xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash scripts/test-windows.sh --under-display -R '^MainWindow\.OneKeyUpdate' >/dev/null &&
  [ -f "$work/win32/main-window.bmp" ]; then
  keep "$work/win32/main-window.bmp" win32-window.png
else
  skipped "the Win32 window's test made no picture"
fi
exit 0
