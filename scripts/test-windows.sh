#!/usr/bin/env bash
# Builds the Windows modules with mingw-w64 (presets mingw-x64 and mingw-i686) and runs the
# x86_64 tests under wine64 with an Xvfb display. Safe to run again: each build folder is
# configured once, compilers go through ccache, the wine prefix is initialised once.
#
# Environment: VBL_JOBS (parallel jobs, default 2), VBL_SCREENSHOT_DIR (an existing folder:
# the window tests save pictures of the main window and the help dialog there as BMP files),
# extra arguments are passed to ctest (e.g. -R MainWindow).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${VBL_JOBS:-2}

wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$root/build/mingw-x64/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts

if [ -n "${VBL_SCREENSHOT_DIR:-}" ]; then
  mkdir -p "$VBL_SCREENSHOT_DIR"
  VBL_SCREENSHOT_DIR=$(cd "$VBL_SCREENSHOT_DIR" && pwd)
  export VBL_SCREENSHOT_DIR
fi

# Runs under the virtual display. A persistent wine server (and the services it starts) is
# brought up first with its output detached: otherwise each test's first wine process would
# start them, and ctest would wait for them to let go of the test's output.
run_tests() {
  if [ ! -f "$WINEPREFIX/.vbl-ready" ]; then
    "$wine64" wineboot -i </dev/null >/dev/null 2>&1 || true
    # Wine draws the window frames itself (Xvfb has no window manager).
    "$wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
      </dev/null >/dev/null 2>&1
    "$wineserver" -w
    touch "$WINEPREFIX/.vbl-ready"
  fi
  "$wineserver" -p </dev/null >/dev/null 2>&1 || true  # may run already
  trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
  "$wine64" wineboot </dev/null >/dev/null 2>&1 || true  # starts the prefix's services
  ctest --test-dir "$root/build/mingw-x64" --output-on-failure -j"$jobs" "$@"
}
if [ "${1:-}" = "--under-display" ]; then
  shift
  run_tests "$@"
  exit
fi

configure_once() {
  local preset=$1
  if [ ! -f "build/$preset/CMakeCache.txt" ]; then
    cmake --preset "$preset"
  fi
}

configure_once mingw-x64
cmake --build build/mingw-x64 -j"$jobs"
configure_once mingw-i686
cmake --build build/mingw-i686 -j"$jobs"

xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --under-display "$@"
