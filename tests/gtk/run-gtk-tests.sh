#!/bin/bash
# Runs the GTK window's test binary under xvfb-run; as the user VBL_TEST_USER when that is set
# and the caller is root, as a desktop user runs the window (scripts/test-linux.sh sets it).
#   run-gtk-tests.sh XVFB_RUN GTK_TESTS
# A build folder the user cannot read (a clone in root's home) is run from a copy of the
# program and its library. Screenshots (VBL_SCREENSHOT_DIR) are written by the user into a
# folder of its own and copied to VBL_SCREENSHOT_DIR afterwards.
set -uo pipefail
xvfb_run=${1:?usage: run-gtk-tests.sh XVFB_RUN GTK_TESTS}
program=${2:?usage: run-gtk-tests.sh XVFB_RUN GTK_TESTS}
user=${VBL_TEST_USER:-}
if [ -z "$user" ] || [ "$(id -u)" -ne 0 ]; then
  exec "$xvfb_run" -a "$program"
fi
id -u "$user" >/dev/null 2>&1 || { echo "no user $user" >&2; exit 1; }

own=$(mktemp -d /tmp/vbl-gtk-tests.XXXXXX)
trap 'rm -rf "$own"' EXIT
chmod 755 "$own"
if ! runuser -u "$user" -- test -x "$program"; then
  echo "the build folder is not readable to $user: the program runs from a copy in $own"
  cp "$program" "$(dirname "$program")"/libVarn.BootLoaderSrc.so* "$own/"
  chmod -R a+rX "$own"
  program="$own/$(basename "$program")"
fi
env=(HOME="$own/home" LD_LIBRARY_PATH="$own")
mkdir -p "$own/home" "$own/shots"
chown "$user" "$own/home" "$own/shots"
[ -n "${VBL_SCREENSHOT_DIR:-}" ] && env+=(VBL_SCREENSHOT_DIR="$own/shots")
echo "running as $user (uid $(id -u "$user"))"
runuser -u "$user" -- env "${env[@]}" "$xvfb_run" -a "$program"
status=$?
if [ -n "${VBL_SCREENSHOT_DIR:-}" ]; then
  mkdir -p "$VBL_SCREENSHOT_DIR" && cp "$own"/shots/* "$VBL_SCREENSHOT_DIR/" 2>/dev/null
fi
exit $status
