# Shared by run.sh and prefix.sh: where Wine is, and the settings every Wine call of the tests uses.

find_wine() {
    local candidate
    for candidate in "$(command -v wine64 2>/dev/null)" /usr/lib/wine/wine64 /usr/lib64/wine/wine64; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

find_wineserver() {
    local candidate
    for candidate in "$(command -v wineserver 2>/dev/null)" /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

# A crashing program exits instead of waiting in the debugger; no .NET or HTML engine installers.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export WINEDEBUG=-all
# Wine takes the user's regional settings from the locale variables: fixed, so results do not depend
# on the machine (given through env: this shell need not have the locale).
wine_locale=(env LC_ALL=C.UTF-8)
# No window ever needs to be shown.
unset DISPLAY WAYLAND_DISPLAY
