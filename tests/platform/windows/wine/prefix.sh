#!/usr/bin/env bash
# prefix.sh start|stop: the Wine prefix of the Windows tests, under the build folder.
#
# start: creates the prefix when missing; gives it drive letters over fresh folders (E: and F:
# removable, E: labelled PHOTOS; D: an optical drive without a disc; C: and Z: as Wine makes them);
# then starts one Wine server that stays up and warms it, so each test starts in a fraction of a
# second instead of ~3 s. Exits 77 (CTest: skipped) with the reason when Wine cannot start here; the
# tests then skip with the same reason.
# stop: ends the server and every Wine process of the prefix, and removes the drive folders.
set -u
. "$(dirname "$0")/wine_tools.sh"
: "${WINEPREFIX:?}" "${OSSALINE_WINE_DRIVES:?}"
log="$WINEPREFIX.log"

server=$(find_wineserver) || server=
# E: (the source stick) lives on a small, nearly empty volume where there is one: the join's room test
# compares the source drive's used space with the target's free space, and the build folder's disk is
# far from empty.
remove_drives() {
    if [ -L "$OSSALINE_WINE_DRIVES/e" ]; then
        rm -rf "$(readlink "$OSSALINE_WINE_DRIVES/e")"
    fi
    rm -rf "$OSSALINE_WINE_DRIVES"
}

if [ "${1:-}" = stop ]; then
    [ -n "$server" ] && [ -d "$WINEPREFIX" ] && "$server" -k >/dev/null 2>&1
    remove_drives
    exit 0
fi

rm -f "$WINEPREFIX.unusable"
skip() {
    echo "$*" >"$WINEPREFIX.unusable"
    echo "SKIPPED: $*"
    exit 77
}
wine=$(find_wine) || skip "Wine is not installed (scripts/install-deps.sh installs wine64 and wine)"
[ -n "$server" ] || skip "wineserver is not installed (scripts/install-deps.sh installs wine64 and wine)"

# Wine's own processes outlive a call: keep them away from CTest's output pipes.
wine_quiet() { timeout 300 "${wine_locale[@]}" "$wine" "$@" </dev/null >>"$log" 2>&1; }

mkdir -p "$(dirname "$WINEPREFIX")"
: >"$log"
"$server" -k >/dev/null 2>&1
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine_quiet wineboot -i || skip "Wine cannot create its prefix: $(tail -n 3 "$log")"
    "$server" -w
fi

remove_drives
mkdir -p "$OSSALINE_WINE_DRIVES/f"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    ln -s "$(mktemp -d /dev/shm/ossaline-wine-e.XXXXXX)" "$OSSALINE_WINE_DRIVES/e"
else
    mkdir -p "$OSSALINE_WINE_DRIVES/e"
fi
printf 'PHOTOS' >"$OSSALINE_WINE_DRIVES/e/.windows-label"
ln -sfn "$OSSALINE_WINE_DRIVES/e" "$WINEPREFIX/dosdevices/e:"
ln -sfn "$OSSALINE_WINE_DRIVES/f" "$WINEPREFIX/dosdevices/f:"
# What only the host can make, reached through Z:: a symbolic link on the way to a destination, two
# names that differ only in case, and names Win32 would clean up.
host="$OSSALINE_WINE_DRIVES/host"
mkdir -p "$host/target" "$host/elsewhere" "$host/cased/Photos"
ln -s ../elsewhere "$host/target/Backup"
printf 'upper' >"$host/cased/Photos/Photo.jpg"
printf 'lower' >"$host/cased/Photos/photo.jpg"
# Names a stick made on Linux may hold, which Win32's path clean-up takes for other files or for devices;
# each file holds its own name.
mkdir -p "$host/linux/Made on Linux"
for name in report report. trail 'trail ' NUL CON COM1 AUX.txt; do
    printf 'bytes of [%s]' "$name" >"$host/linux/Made on Linux/$name"
done
# A letter whose folder does not exist: a drive with no medium in it.
ln -sfn "$OSSALINE_WINE_DRIVES/no-disc" "$WINEPREFIX/dosdevices/d:"

# The programs' temporary folder (TEMP, TMP) is on Z:, where Wine shows the host's folders: the core
# tests declare drives A: to I: of their own, and their temporary files must not lie on one of those.
temp="$(dirname "$WINEPREFIX")/temp"
rm -rf "$temp"
mkdir -p "$temp"
temp_in_reg=$(printf 'Z:%s' "$temp" | sed 's|/|\\\\|g')

cat >"$WINEPREFIX.drives.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Environment]
"TEMP"="$temp_in_reg"
"TMP"="$temp_in_reg"

[HKEY_LOCAL_MACHINE\Software\Wine\Drives]
"c:"="hd"
"d:"="cdrom"
"e:"="floppy"
"f:"="floppy"
"z:"="hd"

; Windows are made without a display.
[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Graphics"="null"
REG
wine_quiet regedit /S "$WINEPREFIX.drives.reg" || skip "Wine does not start: $(tail -n 3 "$log")"
# The server reads the drives only when it starts.
"$server" -k >/dev/null 2>&1
"$server" -w
"$server" -p30 </dev/null >>"$log" 2>&1 || skip "wineserver does not start: $(tail -n 3 "$log")"
wine_quiet wineboot || skip "Wine does not start: $(tail -n 3 "$log")"
echo "Wine prefix $WINEPREFIX ready (drives in $OSSALINE_WINE_DRIVES)"
