#!/usr/bin/env bash
# windows_installer_test.sh BUILD_DIR VERSION: makes the installer with CPack, installs it silently under
# Wine, checks what it put where (both programs and their files in one folder under Program Files, the
# Start-menu entry, the uninstaller, the version from the build), starts the installed window program,
# then uninstalls silently and checks that nothing of it is left. Exits 77 (skipped) with the reason where
# Wine or makensis is missing.
set -u
. "$(dirname "$0")/../platform/windows/wine/wine_tools.sh"
build=$1
version=$2
: "${WINEPREFIX:?}"

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*"
    exit 1
}
wine=$(find_wine) || skip "Wine is not installed (scripts/install-deps.sh installs wine64 and wine)"
[ -f "$WINEPREFIX.unusable" ] && skip "$(cat "$WINEPREFIX.unusable")"
command -v makensis >/dev/null || skip "makensis is not installed (scripts/install-deps.sh installs nsis)"
run() { timeout 120 "${wine_locale[@]}" "$wine" "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The quicker compressor: the test is about what the installer does, not its size.
cpack --config "$build/CPackConfig.cmake" -B "$work" -D CPACK_NSIS_COMPRESSOR=zlib >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(tail -n 20 "$work/cpack.log")"
installer="$work/ossaline-$version-win64.exe"
[ -f "$installer" ] || fail "no installer named after the version: $(ls "$work")"

drive_c="$WINEPREFIX/drive_c"
folder="$drive_c/Program Files/Ossaline"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ossaline"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ossaline'
rm -rf "$folder" "$menu"

run "$installer" /S || fail "the installer failed"
for file in ossaline.exe ossaline-cli.exe HAND-M.CUR Samples/Welcome.txt Uninstall.exe; do
    [ -f "$folder/$file" ] || fail "not installed: Program Files/Ossaline/$file ($(cd "$drive_c" && find "Program Files/Ossaline"))"
done
[ -f "$menu/Ossaline.lnk" ] || fail "no Start-menu entry for the window"
run reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | grep -q "REG_SZ *$version" ||
    fail "the uninstall entry does not carry the version $version"
output=$(run "C:\\Program Files\\Ossaline\\ossaline.exe" --version 2>&1)
[ "$output" = "Ossaline $version" ] || fail "the installed window program answered: $output"

run "C:\\Program Files\\Ossaline\\Uninstall.exe" /S || fail "the uninstaller failed"
# The uninstaller runs from a copy of itself and returns at once: wait for it to finish.
for _ in $(seq 300); do
    [ -e "$folder" ] || [ -e "$menu" ] || break
    sleep 0.1
done
[ ! -e "$folder" ] || fail "left after uninstalling: $(cd "$drive_c" && find "Program Files/Ossaline")"
[ ! -e "$menu" ] || fail "the Start-menu entry is left after uninstalling"
run reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is left after uninstalling"
run reg query 'HKLM\Software\Vantrel\Ossaline' >/dev/null 2>&1 && fail "the install folder's key is left after uninstalling"
echo "installed into Program Files\\Ossaline and removed again"
