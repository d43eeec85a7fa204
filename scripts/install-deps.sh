#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing.
#   install-deps.sh main   what the main job needs (native build of the console program)
#   install-deps.sh all    everything the test command needs (native, sanitizers, Windows, guest,
#                          packages)
set -euo pipefail

profile=${1:-all}
main_packages=(
  build-essential cmake ccache pkg-config
  libgtest-dev googletest libbenchmark-dev libcli11-dev
  libusb-1.0-0-dev libudev-dev libgtk-3-dev
  nlohmann-json3-dev libssl-dev libcpp-httplib-dev
)
test_packages=(
  clang libclang-rt-14-dev
  xvfb xauth fonts-wqy-microhei
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 wine64
  wixl msitools osslsigncode python3
  qemu-system-x86 busybox-static libusbredirparser-dev cpio kmod
  umockdev libumockdev-dev
  lintian rpm desktop-file-utils appstream man-db file unzip systemd
  # the station's dashboard: a real browser driven over DevTools, and promtool (Debian ships it
  # in prometheus, whose own service the tests do not use)
  chromium python3-websocket prometheus
)
packages=("${main_packages[@]}")
if [ "$profile" = all ]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo flock /tmp/apt.lock apt-get update -qq
$sudo flock /tmp/apt.lock apt-get install -y -qq "${missing[@]}" >/dev/null
