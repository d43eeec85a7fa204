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
  lintian rpm desktop-file-utils appstream man-db file unzip systemd logrotate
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

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo flock /tmp/apt.lock apt-get update -qq
  $sudo flock /tmp/apt.lock apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# cpp-httplib for the Windows build (the station's dashboard): the Debian source of the library
# the Linux build links, unpacked outside the tree; the mingw builds compile its header
# (app/cli/dashboard/Dashboard.cmake). Fetched through apt's own client from the archive this
# machine already uses, with a source list of its own (the system's is not changed).
httplib_dir=${VBL_HTTPLIB_SOURCE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/varn-bootloader/cpp-httplib}
if [ "$profile" = all ] && [ ! -f "$httplib_dir/httplib.h" ]; then
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  archive=$( (grep -h '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}'
              grep -h '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
                awk '{print $2}') | grep -m1 '/debian/\?$' || true)
  if [ -z "$archive" ]; then
    echo "install-deps.sh: no Debian archive in /etc/apt: the Windows build goes without the dashboard" >&2
  else
    work=$(mktemp -d)
    chmod 755 "$work"  # apt fetches as its own user
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts"
    echo "deb-src $archive $codename main" >"$work/sources.list"
    apt_own=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts="$work/parts"
             -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache")
    echo "Fetching the Debian source of cpp-httplib into $httplib_dir"
    if (cd "$work" && apt-get "${apt_own[@]}" update -qq &&
      apt-get "${apt_own[@]}" source -qq cpp-httplib >/dev/null 2>&1); then
      unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'cpp-httplib-*' | head -1)
      if [ -n "$unpacked" ] && [ -f "$unpacked/httplib.h" ]; then
        mkdir -p "$(dirname "$httplib_dir")"
        rm -rf "$httplib_dir"
        mv "$unpacked" "$httplib_dir"
      fi
    fi
    rm -rf "$work"
    if [ ! -f "$httplib_dir/httplib.h" ]; then
      echo "install-deps.sh: cpp-httplib's source could not be fetched: the Windows build goes without the dashboard" >&2
    fi
  fi
fi
