#!/bin/bash
# The Linux-only tests: the GTK window under Xvfb (as the unprivileged user vbl-test, created if
# missing, when run as root), the hidraw backend on a umockdev testbed, and
# the end-to-end runs in a qemu guest on a real kernel USB stack (the guest kernel is fetched
# once and cached in the build folder).
#   scripts/test-linux.sh [BUILD_DIR]      (default: build/native, the "native" preset)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/native}

if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" = "$repo/build/native" ]; then
    cmake --preset native -S "$repo"
  else
    cmake -S "$repo" -B "$build" -G "Unix Makefiles" -DVBL_WERROR=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVBL_BUILD_GTK=ON -DVBL_BUILD_LINUX_HID=ON
  fi
fi
# The options this script needs, whatever the folder was configured with. The Windows console
# program of the mingw-x64 build (made by scripts/test-windows.sh) runs under wine in the guest.
wine_bin=""
if [ -f "$repo/build/mingw-x64/bin/VarnBootLoaderCli.exe" ]; then
  wine_bin="$repo/build/mingw-x64/bin"
fi
cmake -S "$repo" -B "$build" -DVBL_BUILD_GTK=ON -DVBL_BUILD_LINUX_HID=ON -DVBL_BUILD_TESTS=ON \
  -DVBL_GUEST_WINE_BIN="$wine_bin" >/dev/null
cmake --build "$build" -j2 --target VarnBootLoader VarnBootLoaderCli VarnBootLoaderSrc \
  gtk_tests linux_hid_tests guest_backend_tests vbl-usbredir-device

ctest --test-dir "$build" -R '^linux_hid_sysfs$' --output-on-failure
# The GTK window runs as a desktop user runs it: as a user without privileges, made once.
if [ "$(id -u)" -eq 0 ]; then
  export VBL_TEST_USER=${VBL_TEST_USER:-vbl-test}
  id -u "$VBL_TEST_USER" >/dev/null 2>&1 ||
    useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$VBL_TEST_USER"
fi
ctest --test-dir "$build" -L '^gui$' --output-on-failure
start=$(date +%s)
ctest --test-dir "$build" -L '^guest$' --output-on-failure
echo "guest tests: $(( $(date +%s) - start )) s"
