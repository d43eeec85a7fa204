#!/usr/bin/env bash
# Checks the packages: builds the .deb and .rpm from the native build folder, runs lintian and
# the desktop and AppStream validators, installs the .deb with dpkg, updates a simulated tablet
# with the installed console program and the system's config.ini, finds its manual page, purges
# the package and checks that nothing of it is left; checks the station's systemd service with
# systemd-analyze verify and the tablets' group the package creates, and the stations' shared
# record: two users of the group append to it, another reads nothing, logrotate rotates it and
# the next record goes to the new file. Then unpacks the x86_64 Windows zip into an
# empty folder and runs its console program under wine64, and checks the Windows installers
# (scripts/test-msi.sh). Needs root (or sudo) for dpkg; run
# after the native and Windows builds (scripts/test-all.sh does).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
native=build/native
package=varn-bootloader

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
fi
fail() { echo "test-packages: $*" >&2; exit 1; }
work=$(mktemp -d)
shared_made=""
cleanup() {
  $sudo dpkg --purge "$package" >/dev/null 2>&1 || true
  if [ -n "$shared_made" ]; then
    $sudo rm -rf /var/log/varn-bootloader
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The packages install under /usr, the prefix a fresh configure takes; a folder configured with
# another prefix is switched over (the programs carry the path of the system's config.ini).
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$native/CMakeCache.txt")
if [ "$prefix" != /usr ]; then
  cmake -DCMAKE_INSTALL_PREFIX=/usr "$native" >/dev/null
fi
cmake --build "$native" -j"$(nproc)"

echo "--- cpack"
rm -f "$native"/*.deb "$native"/*.rpm
(cd "$native" && cpack >/dev/null)
deb=$(ls "$native"/${package}_*.deb)
rpm=$(ls "$native"/${package}-*.rpm)
ls -l "$deb" "$rpm"

echo "--- lintian"
lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"

echo "--- rpm"
rpm -qp --configfiles "$rpm" >"$work/rpm-config"
grep -qx /etc/varn-bootloader/config.ini "$work/rpm-config" ||
  fail "config.ini is not a configuration file of the rpm"
rpm -qpl "$rpm" >"$work/rpm-files"
for file in /usr/bin/VarnBootLoaderCli /usr/bin/VarnBootLoader \
  /usr/lib/udev/rules.d/70-varn-bootloader.rules /usr/share/man/man1/VarnBootLoaderCli.1.gz \
  /usr/lib/systemd/system/varn-bootloader-station.service /usr/lib/sysusers.d/varn-bootloader.conf; do
  grep -qx "$file" "$work/rpm-files" || fail "the rpm lacks $file"
done
rpm -qp --requires "$rpm" >"$work/rpm-requires"
grep -q 'libudev' "$work/rpm-requires" || fail "the rpm does not require libudev"

echo "--- dpkg install"
$sudo dpkg --purge "$package" >/dev/null 2>&1 || true
# The shared record's folder is the test's own only where no station has kept records there.
[ -e /var/log/varn-bootloader ] || shared_made=yes
$sudo dpkg --path-include='/usr/share/man/man1/VarnBootLoader*' -i "$deb"
desktop-file-validate /usr/share/applications/org.varnbootloader.VarnBootLoader.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.varnbootloader.VarnBootLoader.metainfo.xml
[ -e /usr/bin/config.ini ] && fail "a config.ini lies beside the installed programs"
# No user configuration either: the one in /etc is the only one there is. The record of the
# update goes to the work folder.
out=$(cd "$work" && env -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME="$work" \
  /usr/bin/VarnBootLoaderCli --simulate --no-progress) || fail "the installed VarnBootLoaderCli --simulate failed: $out"
echo "$out"
[ "$(echo "$out" | tail -n 1)" = "Burn success." ] || fail "no \"Burn success.\""
page=$(man -w VarnBootLoaderCli) || fail "man finds no page VarnBootLoaderCli"
echo "manual page: $page"
MANPAGER=cat MANWIDTH=80 man VarnBootLoaderCli >"$work/man.txt" 2>/dev/null
grep -q 'config.ini' "$work/man.txt" || fail "the manual page does not read"

echo "--- station service"
unit=/usr/lib/systemd/system/varn-bootloader-station.service
[ -f "$unit" ] || fail "no $unit"
getent group varn-bootloader >/dev/null || fail "the package did not create the group varn-bootloader"
grep -q 'GROUP="varn-bootloader"' /usr/lib/udev/rules.d/70-varn-bootloader.rules ||
  fail "the udev rule gives no group access"
shared=/var/log/varn-bootloader/history.jsonl
grep -qx "ExecStart=/usr/bin/VarnBootLoaderCli --watch --json --config /etc/varn-bootloader/config.ini --history-file $shared" \
  "$unit" || fail "the service does not run the installed station with the system's config.ini and the shared record"
grep -qx 'ReadWritePaths=/var/log/varn-bootloader' "$unit" && grep -qx 'UMask=0007' "$unit" ||
  fail "the service cannot append to the shared record, or makes files its group cannot read"
systemd-analyze verify "$unit" || fail "systemd-analyze verify refuses $unit"
[ -e /etc/systemd/system/multi-user.target.wants/varn-bootloader-station.service ] &&
  fail "the service is enabled by the install"
echo "service verified, disabled"

echo "--- shared record"
[ "$(stat -c '%a %U %G' /var/log/varn-bootloader)" = "2770 root varn-bootloader" ] ||
  fail "/var/log/varn-bootloader is $(stat -c '%a %U %G' /var/log/varn-bootloader)"
[ "$(stat -c '%a %U %G' "$shared")" = "660 root varn-bootloader" ] ||
  fail "$shared is $(stat -c '%a %U %G' "$shared")"
rotate=/etc/logrotate.d/varn-bootloader
[ -f "$rotate" ] || fail "no logrotate rule $rotate"
$sudo logrotate --debug "$rotate" >"$work/logrotate-check" 2>&1 || fail "logrotate refuses $rotate: $(cat "$work/logrotate-check")"
if [ -z "$shared_made" ]; then
  echo "records of a station are kept in /var/log/varn-bootloader: appends and rotation not tried"
else
  group=$(getent group varn-bootloader | cut -d: -f3)
  # A station's user as the service has it: a user of its own, the group as a supplementary one.
  as_user() {
    local user=$1 groups=$2
    shift 2
    (cd / && $sudo setpriv --reuid="$user" --regid=65534 --groups="$groups" --inh-caps=-all \
      env -u XDG_STATE_HOME HOME=/nonexistent sh -c 'umask 0007; exec "$@"' sh "$@")
  }
  station() {
    as_user "$1" "$group" /usr/bin/VarnBootLoaderCli --simulate --no-progress --quiet \
      --history-file "$shared" >/dev/null 2>"$work/station.err" ||
      fail "user $1 of the group could not append to $shared: $(cat "$work/station.err")"
  }
  station 64101
  station 64102
  [ "$(grep -c '"simulated":true' "$shared")" = 2 ] || fail "$shared: $(cat "$shared")"
  as_user 64102 "$group" /usr/bin/VarnBootLoaderCli --history --history-file "$shared" \
    >"$work/shared-query" || fail "a user of the group cannot read $shared"
  [ "$(wc -l <"$work/shared-query")" = 3 ] || fail "the group's query: $(cat "$work/shared-query")"
  as_user 64103 65534 cat "$shared" >/dev/null 2>&1 && fail "a user outside the group reads $shared"
  # A rotation: the file renamed, a new one made; the next record goes to the new one.
  $sudo logrotate --force --state "$work/logrotate.state" "$rotate" ||
    fail "logrotate could not rotate $shared"
  rotated=$(ls /var/log/varn-bootloader/history.jsonl-*)
  [ "$(grep -c . "$rotated")" = 2 ] || fail "$rotated: $(cat "$rotated")"
  [ "$(stat -c '%a %U %G %s' "$shared")" = "660 root varn-bootloader 0" ] ||
    fail "after the rotation $shared is $(stat -c '%a %U %G %s' "$shared")"
  station 64101
  [ "$(grep -c . "$shared")" = 1 ] && [ "$(grep -c . "$rotated")" = 2 ] ||
    fail "the record after the rotation did not go to the new file"
  echo "shared by two users of the group, closed to others, rotated"
fi

echo "--- dpkg purge"
dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' | sed 's:/$::' >"$work/contents"
$sudo dpkg --purge "$package"
dpkg-query -W "$package" >/dev/null 2>&1 && fail "$package is still known to dpkg"
left=""
while read -r path; do
  [ -z "$path" ] && continue
  if [ -L "$path" ] || [ -f "$path" ]; then
    left+=" $path"
  fi
done <"$work/contents"
for folder in /etc/varn-bootloader /usr/share/doc/$package; do
  [ -e "$folder" ] && left+=" $folder"
done
[ -z "$left" ] || fail "left after purge:$left"
echo "nothing left"

echo "--- Windows zips"
zip32=build/mingw-i686/VarnBootLoader-*-win32.zip
zip64=build/mingw-x64/VarnBootLoader-*-win64.zip
for zip in $zip32 $zip64; do
  [ -f "$zip" ] || fail "no $zip"
  ls -l "$zip"
  names=$(unzip -Z1 "$zip" | sed 's:^[^/]*/::' | grep -v '^$' | sort | tr '\n' ' ')
  [ "$names" = "LICENSE.txt README.txt Varn.BootLoaderSrc.dll VarnBootLoader.exe VarnBootLoaderCli.exe config.ini " ] ||
    fail "$zip holds: $names"
done
mkdir "$work/unzipped"
unzip -q $zip64 -d "$work/unzipped"
for binary in "$work"/unzipped/*/*.exe "$work"/unzipped/*/*.dll; do
  x86_64-w64-mingw32-objdump -h "$binary" >"$work/sections"
  if grep -q '\.debug_' "$work/sections"; then
    fail "$binary is not stripped"
  fi
done
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$root/build/mingw-x64/wineprefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
out=$(cd "$work"/unzipped/*/ && "$wine64" VarnBootLoaderCli.exe --simulate --no-progress \
  </dev/null 2>&1) || fail "VarnBootLoaderCli.exe --simulate from the zip failed: $out"
"$wineserver" -k >/dev/null 2>&1 || true
echo "$out" | tr -d '\r'
# Standard error is mixed in: the status line is one line of the output, not always the last.
echo "$out" | tr -d '\r' | grep -qx 'Burn success.' || fail "no \"Burn success.\" under wine"

"$root/scripts/test-msi.sh"

echo "--- packages passed"
