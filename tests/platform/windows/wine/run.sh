#!/usr/bin/env bash
# CTest's emulator for the cross build: runs one Windows program under Wine, in the prefix prefix.sh
# prepared. Exits 77 (CTest: skipped) with the reason when Wine cannot run it here.
set -u
. "$(dirname "$0")/wine_tools.sh"
: "${WINEPREFIX:?WINEPREFIX names the prefix prefix.sh prepared}"

if ! wine=$(find_wine); then
    echo "SKIPPED: Wine is not installed (scripts/install-deps.sh installs wine64 and wine)"
    exit 77
fi
if [ -f "$WINEPREFIX.unusable" ]; then
    echo "SKIPPED: $(cat "$WINEPREFIX.unusable")"
    exit 77
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "SKIPPED: the Wine prefix $WINEPREFIX has not been prepared (the wine_prefix_start test does it)"
    exit 77
fi
exec "${wine_locale[@]}" "$wine" "$@"
