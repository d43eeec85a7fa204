#!/usr/bin/env bash
# Checks the Windows installers and their signing. Run after the Windows builds
# (scripts/test-windows.sh); scripts/test-packages.sh calls it.
#  1. Both MSIs: the tables the installer relies on (msiinfo).
#  2. Under wine64, in a copy of the build's wine prefix: the x86_64 MSI of an older version
#     (the same files packed with a lower version number) installed silently into another
#     folder, upgraded by this version's MSI, which stays in that folder and replaces the
#     unedited config.ini, then removed: nothing is left. Then in Program Files: the older
#     version installed, its config.ini edited, upgraded (the edit stays), the installed
#     console program updates the simulated tablet, the older MSI is refused, and the removal
#     leaves only the edited config.ini.
#  3. Signing: a throw-away self-signed certificate signs the programs, the library and the
#     MSI through packaging/windows/sign.sh (with a timestamp from a local timestamp server);
#     each signature verifies against that certificate, and a byte changed afterwards fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
x64=build/mingw-x64
x86=build/mingw-i686
fail() { echo "test-msi: $*" >&2; exit 1; }

for tool in wixl msibuild msiinfo msiextract osslsigncode openssl python3; do
  command -v $tool >/dev/null || fail "$tool not found (scripts/install-deps.sh all installs it)"
done
one_file() {  # the single file matching a pattern
  # shellcheck disable=SC2206  # the pattern is meant to expand
  local matches=($1)
  [ ${#matches[@]} -eq 1 ] && [ -f "${matches[0]}" ] || fail "expected one $1, found: ${matches[*]}"
  echo "${matches[0]}"
}
msi64=$(one_file "$x64/VarnBootLoader-*-win64.msi")
msi32=$(one_file "$x86/VarnBootLoader-*-win32.msi")
ls -l "$msi64" "$msi32"

work=$(mktemp -d "$root/$x64/msi-test.XXXXXX")
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# No Mono or Gecko prompts, and no menu entries on this machine's desktop for the shortcut.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
tsa_pid=""
cleanup() {
  [ -n "$tsa_pid" ] && kill "$tsa_pid" 2>/dev/null
  if [ -d "$WINEPREFIX" ]; then
    "$wineserver" -k >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- 1. The tables
table() {  # in the scratch folder: msiinfo writes a table's binary streams beside the rows
  local msi
  msi=$(realpath "$1")
  (cd "$work" && msiinfo export "$msi" "$2") | tail -n +4 | tr -d '\r'
}
row() {  # fails unless table $2 of $1 has a row matching the extended regex $3
  table "$1" "$2" | grep -Eq "$3" || fail "$(basename "$1"): no $2 row matching $3"
}
product_code() { table "$1" Property | sed -n 's/^ProductCode\t//p'; }
version=$(table "$msi64" Property | sed -n 's/^ProductVersion\t//p')
echo "--- MSI tables (version $version)"
upgrade_code='{6E1A6F3C-2B9D-4C57-9A51-0D4B2F7C3E18}'
for msi in "$msi64" "$msi32"; do
  tables=$(msiinfo tables "$msi" | tr '\n' ' ')
  for t in File Component Directory Feature Shortcut Registry AppSearch RegLocator Upgrade \
    LaunchCondition CustomAction Binary Icon Property InstallExecuteSequence; do
    [[ " $tables " == *" $t "* ]] || fail "$(basename "$msi") has no table $t"
  done
  files=$(table "$msi" File | cut -f3 | sort | tr '\n' ' ')
  [ "$files" = "LICENSE.txt README.txt Varn.BootLoaderSrc.dll VarnBootLoader.exe VarnBootLoaderCli.exe VarnImageInfo.exe config.ini " ] ||
    fail "$(basename "$msi") installs: $files"
  row "$msi" Directory '^INSTALLDIR	ProgramFiles(64)?Folder	VarnBootLoader$'
  row "$msi" Property "^ProductVersion	$version\$"
  row "$msi" Property "^UpgradeCode	$upgrade_code\$"
  row "$msi" Property '^ARPPRODUCTICON	VarnBootLoader.ico$'
  row "$msi" Property '^Manufacturer	VARN$'
  row "$msi" Property '^ALLUSERS	1$'
  row "$msi" Icon '^VarnBootLoader.ico	'
  row "$msi" Shortcut '^VarnBootLoaderShortcut	ProgramMenuFolder	VarnBootLoader	StartMenuShortcut	\[INSTALLDIR\]VarnBootLoader.exe	'
  # Older versions (and the same version of the other architecture) are removed, newer ones
  # detected and refused by a launch condition.
  row "$msi" Upgrade "^$upgrade_code		$version		513		WIX_UPGRADE_DETECTED\$"
  row "$msi" Upgrade "^$upgrade_code	$version			2		WIX_DOWNGRADE_DETECTED\$"
  row "$msi" LaunchCondition '^NOT WIX_DOWNGRADE_DETECTED	A newer version of VarnBootLoader is already installed'
  row "$msi" InstallExecuteSequence '^RemoveExistingProducts		1401$'
  # config.ini: its own component, permanent and never overwritten; the removal step runs
  # deferred before RemoveFiles.
  row "$msi" Component '^Configuration	\{[0-9A-F-]{36}\}	INSTALLDIR	(144|400)		config.ini$'
  row "$msi" CustomAction '^RemoveUneditedConfig	3138	RemoveUneditedConfig	"\[INSTALLDIR\]config.ini"'
  row "$msi" InstallExecuteSequence '^RemoveUneditedConfig	REMOVE~="ALL"	3490$'
  row "$msi" AppSearch '^INSTALLDIR	RecordedInstallDir$'
done
row "$msi64" Directory '^INSTALLDIR	ProgramFiles64Folder	'
row "$msi32" Directory '^INSTALLDIR	ProgramFilesFolder	'
msiinfo suminfo "$msi64" | grep -qx 'Template: x64;1033' || fail "the x86_64 MSI is not for x64"
msiinfo suminfo "$msi32" | grep -qx 'Template: Intel;1033' || fail "the i686 MSI is not for Intel"
[ "$(product_code "$msi64")" != "$(product_code "$msi32")" ] || fail "one product code for both MSIs"
row "$msi64" Component '^Configuration	[^	]*	INSTALLDIR	400	'
row "$msi32" Component '^Configuration	[^	]*	INSTALLDIR	144	'
[ "$(table "$msi64" Component | cut -f2 | sort)" != "$(table "$msi32" Component | cut -f2 | sort)" ] ||
  fail "the same component codes in both MSIs"

# The older version: this build's staged files packed with a lower version number.
IFS=. read -r major minor patch <<<"$version"
if [ "$patch" -gt 0 ]; then
  old_version=$major.$minor.$((patch - 1))
else
  old_version=0.0.1
fi
cmake -DSTAGE="$x64/packaging/msi" -DVERSION="$old_version" -DARCH=x64 -DMSI="$work/old.msi" \
  -P packaging/windows/PackMsi.cmake
new_code=$(product_code "$msi64")
old_code=$(product_code "$work/old.msi")
[ "$new_code" != "$old_code" ] || fail "the older version has the same product code"

# --- 2. Under wine64
echo "--- wine64: install, upgrade, remove"
if [ -f "$x64/wineprefix/.vbl-ready" ]; then
  # A copy of the build's prefix, taken while no wine server holds its registry in memory.
  WINEPREFIX="$root/$x64/wineprefix" "$wineserver" -k >/dev/null 2>&1 || true
  cp -a "$x64/wineprefix" "$WINEPREFIX"
else
  "$wine64" wineboot -i </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w
fi
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
"$wine64" wineboot </dev/null >/dev/null 2>&1 || true
drive="$WINEPREFIX/drive_c"
mkdir "$drive/msi-test"
cp "$msi64" "$drive/msi-test/new.msi"
cp "$work/old.msi" "$drive/msi-test/old.msi"

# msiexec with its exit status; a shell sees only the low byte (1603 fatal error as 67). Wine's
# programs run in a scratch folder, so nothing they write lands in the repository.
mkdir "$work/scratch"
msiexec() {
  local status=0
  (cd "$work/scratch" && "$wine64" msiexec "$@" /qn </dev/null >/dev/null 2>&1) || status=$?
  echo "$status"
}
# The registry, written out: the wine server keeps it in memory until it stops.
registry() {
  "$wineserver" -k >/dev/null 2>&1 || true
  cat "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg"
  "$wineserver" -p </dev/null >/dev/null 2>&1 || true
}
reg_value() {  # HKLM key, value name
  "$wine64" reg query "HKLM\\$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall'
installed_version() { reg_value "$uninstall_key\\$1" DisplayVersion; }
files_of_drive() { (cd "$drive" && find . -path ./msi-test -prune -o -print | sort); }
# What our products may leave in the registry: the installer's record of the permanent
# config.ini component (owned by no product).
ours_in_registry() {
  registry | grep -iE "varn|${new_code:1:8}|${old_code:1:8}" |
    grep -vxF '"00000000000000000000000000000000"="C:\\Program Files\\VarnBootLoader\\config.ini"' |
    grep -vxF '"00000000000000000000000000000000"="C:\\Tools\\VarnBootLoader\\config.ini"' || true
}
shortcut() {  # wine puts the all-users Start menu of a silent install in the user's
  find "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs" \
    "$drive/users" -name VarnBootLoader.lnk 2>/dev/null | head -n 1
}
check_installed() {  # unix folder, Windows folder, version, product code
  local folder=$1 dosfolder=$2 want=$3 code=$4
  local names
  names=$(cd "$folder" && ls | sort | tr '\n' ' ')
  [ "$names" = "LICENSE.txt README.txt Varn.BootLoaderSrc.dll VarnBootLoader.exe VarnBootLoaderCli.exe VarnImageInfo.exe config.ini " ] ||
    fail "$folder holds: $names"
  [ "$(installed_version "$code")" = "$want" ] || fail "Apps and features does not show $want"
  [ "$(reg_value "$uninstall_key\\$code" Publisher)" = VARN ] || fail "no publisher VARN"
  [ "$(reg_value "$uninstall_key\\$code" DisplayName)" = VarnBootLoader ] || fail "no name"
  [ -n "$(shortcut)" ] || fail "no Start-menu shortcut VarnBootLoader.lnk"
  [ -f "$drive/windows/Installer/$code/VarnBootLoader.ico" ] || fail "the product icon is not kept"
  [ "$(reg_value 'Software\VARN\VarnBootLoader' InstallDir)" = "$dosfolder\\" ] ||
    fail "the install folder is not recorded"
}

# Folders a Windows machine has before our install: the installer's cache, an admin's tools.
mkdir -p "$drive/windows/Installer" "$drive/Tools"
before=$(files_of_drive)

echo "- older version into another folder, upgraded, removed"
tools="$drive/Tools/VarnBootLoader"
[ "$(msiexec /i 'C:\msi-test\old.msi' 'INSTALLDIR=C:\Tools\VarnBootLoader')" = 0 ] ||
  fail "the silent install of $old_version failed"
check_installed "$tools" 'C:\Tools\VarnBootLoader' "$old_version" "$old_code"
[ "$(msiexec /i 'C:\msi-test\new.msi')" = 0 ] || fail "the upgrade to $version failed"
check_installed "$tools" 'C:\Tools\VarnBootLoader' "$version" "$new_code"
[ -z "$(installed_version "$old_code")" ] || fail "$old_version is still installed"
[ ! -e "$drive/Program Files/VarnBootLoader" ] || fail "the upgrade left the chosen folder"
cmp -s "$tools/config.ini" config.ini || fail "the upgrade did not install the shipped config.ini"
[ "$(msiexec /x 'C:\msi-test\new.msi')" = 0 ] || fail "the silent removal failed"
left=$(diff <(echo "$before") <(files_of_drive) || true)
[ -z "$left" ] || fail "left after removal: $left"
[ -z "$(ours_in_registry)" ] || fail "left in the registry: $(ours_in_registry)"
echo "nothing left"

echo "- older version in Program Files, config.ini edited, upgraded, removed"
folder="$drive/Program Files/VarnBootLoader"
[ "$(msiexec /i 'C:\msi-test\old.msi')" = 0 ] || fail "the silent install of $old_version failed"
check_installed "$folder" 'C:\Program Files\VarnBootLoader' "$old_version" "$old_code"
printf '[Site]\r\nStation=3\r\n' >>"$folder/config.ini"
cp "$folder/config.ini" "$work/edited.ini"
[ "$(msiexec /i 'C:\msi-test\new.msi')" = 0 ] || fail "the upgrade to $version failed"
check_installed "$folder" 'C:\Program Files\VarnBootLoader' "$version" "$new_code"
cmp -s "$folder/config.ini" "$work/edited.ini" || fail "the upgrade overwrote the edited config.ini"
out=$(cd "$drive" && "$wine64" 'C:\Program Files\VarnBootLoader\VarnBootLoaderCli.exe' \
  --simulate --no-progress </dev/null 2>&1 | tr -d '\r') ||
  fail "the installed VarnBootLoaderCli.exe failed: $out"
echo "$out" | tail -n 2
echo "$out" | grep -qx 'Burn success.' || fail "no \"Burn success.\" from Program Files"
out=$(cd "$work/scratch" &&
  "$wine64" 'C:\Program Files\VarnBootLoader\VarnBootLoaderCli.exe' --version </dev/null |
  tr -d '\r' | head -n 1)
[[ "$out" == "VarnBootLoaderCli $version "* ]] || fail "--version says: $out"
[ "$(msiexec /i 'C:\msi-test\old.msi')" = $((1603 % 256)) ] || fail "the older MSI was not refused"
[ "$(installed_version "$new_code")" = "$version" ] || fail "the refused downgrade removed $version"
[ -f "$folder/VarnBootLoaderCli.exe" ] || fail "the refused downgrade removed files"
[ "$(msiexec /x "$new_code")" = 0 ] || fail "the silent removal failed"
left=$(diff <(echo "$before") <(files_of_drive) | sed -n 's/^> //p' | tr '\n' ' ' || true)
[ "$left" = "./Program Files/VarnBootLoader ./Program Files/VarnBootLoader/config.ini " ] ||
  fail "left after removal: $left"
cmp -s "$folder/config.ini" "$work/edited.ini" || fail "the edited config.ini changed on removal"
[ -z "$(ours_in_registry)" ] || fail "left in the registry: $(ours_in_registry)"
echo "only the edited config.ini left"
"$wineserver" -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"

# --- 3. Signing
echo "--- signing"
sign="$work/sign"
mkdir -p "$sign/tsa"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=VarnBootLoader test signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$sign/key.pem" -out "$sign/cert.pem" 2>/dev/null
# A local RFC 3161 timestamp server with a certificate of its own.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=VarnBootLoader test timestamps" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=critical,timeStamping" \
  -keyout "$sign/tsa/key.pem" -out "$sign/tsa/cert.pem" 2>/dev/null
python3 scripts/test-timestamp-server.py "$sign/tsa" >"$sign/tsa/port" 2>"$sign/tsa/log" &
tsa_pid=$!
for _ in $(seq 600); do  # a busy machine's python may take many seconds to start
  [ -s "$sign/tsa/port" ] && break
  kill -0 "$tsa_pid" 2>/dev/null || fail "the timestamp server did not start: $(cat "$sign/tsa/log")"
  sleep 0.1
done
port=$(cat "$sign/tsa/port")
[ -n "$port" ] || fail "the timestamp server gave no port"

# The signed installer, built as a VBL_SIGN build makes it: signed programs inside, signed MSI.
VBL_SIGN_CERT="$sign/cert.pem" VBL_SIGN_KEY="$sign/key.pem" cmake \
  -DSTRIP=x86_64-w64-mingw32-strip -DWORK="$sign/stage" -DVERSION="$version" -DARCH=x64 \
  -DMSI="$sign/signed.msi" -DGUI="$x64/bin/VarnBootLoader.exe" \
  -DCLI="$x64/bin/VarnBootLoaderCli.exe" -DDLL="$x64/bin/Varn.BootLoaderSrc.dll" \
  -DINFO="$x64/bin/VarnImageInfo.exe" -DHELPER="$x64/bin/RemoveUneditedConfig.exe" \
  -DICON="$x64/packaging/VarnBootLoader.ico" \
  -DCONFIG=config.ini -DREADME="$x64/packaging/README.txt" -DLICENSE=LICENSE \
  -DSIGN="$root/packaging/windows/sign.sh" -DSIGN_DIGEST=sha256 \
  -DSIGN_TIMESTAMP="http://127.0.0.1:$port/" -P packaging/windows/MakeMsi.cmake \
  >"$sign/make.log" 2>&1 || { cat "$sign/make.log"; fail "the signed MSI was not built"; }
if grep -q 'PRIVATE KEY' "$sign/make.log"; then
  fail "the key appears in the build's output"
fi
mkdir "$sign/extracted"
msiextract -C "$sign/extracted" "$sign/signed.msi" >/dev/null
verify() {
  osslsigncode verify -CAfile "$sign/cert.pem" -TSA-CAfile "$sign/tsa/cert.pem" -in "$1" \
    >"$sign/verify.log" 2>&1
}
# The installed files as the MSI holds them, the removal helper from its Binary table, the MSI.
for file in $(find "$sign/extracted" -name '*.exe' -o -name '*.dll') \
  "$sign/stage/RemoveUneditedConfig.exe" "$sign/signed.msi"; do
  verify "$file" || { cat "$sign/verify.log"; fail "$(basename "$file"): signature not valid"; }
  grep -q '^Message digest algorithm *: *SHA256' "$sign/verify.log" ||
    fail "$(basename "$file"): no SHA-256 digest"
  grep -q '^Timestamp Server Signature verification: ok' "$sign/verify.log" ||
    fail "$(basename "$file"): no verified timestamp"
  echo "verified $(basename "$file")"
done
extracted_cli=$(find "$sign/extracted" -name VarnBootLoaderCli.exe)
[ -n "$extracted_cli" ] || fail "the signed MSI holds no VarnBootLoaderCli.exe"
# A byte changed after signing: in the program's code, and inside the MSI's cabinet.
flip() {  # file, offset
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
cp "$extracted_cli" "$sign/changed.exe"
flip "$sign/changed.exe" 4096
! verify "$sign/changed.exe" || fail "a changed program still verifies"
cp "$sign/signed.msi" "$sign/changed.msi"
cab=$(grep -obUaP 'MSCF\x00' "$sign/changed.msi" | head -n 1 | cut -d: -f1)
[ -n "$cab" ] || fail "no cabinet found in the signed MSI"
flip "$sign/changed.msi" $((cab + 4096))
! verify "$sign/changed.msi" || fail "a changed MSI still verifies"
echo "changed files fail the check"

echo "--- MSIs passed: $(stat -c %s "$msi64") bytes x86_64, $(stat -c %s "$msi32") bytes i686"
