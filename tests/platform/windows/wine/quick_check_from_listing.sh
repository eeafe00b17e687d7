#!/usr/bin/env bash
# quick_check_from_listing.sh CLI: a join that finds every file already in place reads their sizes and times
# from the target folder's listing and opens none of them. ossaline-cli joins a folder of E: onto F: once,
# then again while strace watches the Wine server of the prefix (which opens the files for the program): the
# second join opens no file of the folder on either drive. Exits 77 (CTest: skipped) with the reason where
# that cannot be watched.
set -u
. "$(dirname "$0")/wine_tools.sh"
: "${WINEPREFIX:?}" "${OSSALINE_WINE_DRIVES:?}"
cli=$1
skip() {
    echo "SKIPPED: $*"
    exit 77
}
command -v strace >/dev/null || skip "strace is not installed"
[ -f "$WINEPREFIX.unusable" ] && skip "$(cat "$WINEPREFIX.unusable")"

work=$(mktemp -d)
folder="$OSSALINE_WINE_DRIVES/e/quick-check"
cleanup() {
    [ -n "${tracer:-}" ] && kill "$tracer" 2>/dev/null && wait "$tracer" 2>/dev/null
    rm -rf "$work" "$folder" "$OSSALINE_WINE_DRIVES/f/quick-check"
}
trap cleanup EXIT
mkdir -p "$folder"
for name in one two three; do
    head -c 10000 /dev/urandom >"$folder/$name.bin"
done
join() {
    "$(dirname "$0")/run.sh" "$cli" join --source 'E:\' --target 'F:\' --root --quiet >/dev/null 2>"$work/messages" || {
        echo "the join failed:"
        cat "$work/messages"
        exit 1
    }
}
# The server of this prefix, kept up between the two joins so that the second is watched from its start.
wineserver=$(find_wineserver) || skip "wineserver is not installed"
"$wineserver" -p30 </dev/null >/dev/null 2>&1
join
[ "$(ls "$OSSALINE_WINE_DRIVES/f/quick-check" | wc -l)" = 3 ] || {
    echo "the first join did not copy the three files"
    exit 1
}

# The server works in a folder named after the prefix's device and inode.
server_dir=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
server=
for process in /proc/[0-9]*; do
    case "$(readlink "$process/cwd" 2>/dev/null)" in
    */"$server_dir") server=${process#/proc/} ;;
    esac
done
[ -n "$server" ] || skip "the Wine server of $WINEPREFIX is not running"
strace -f -qq -e trace=open,openat,openat2 -e signal=none -p "$server" -o "$work/trace" 2>"$work/strace.err" &
tracer=$!
sleep 1
kill -0 "$tracer" 2>/dev/null || skip "strace cannot watch the Wine server here: $(cat "$work/strace.err")"
join
sleep 1
kill "$tracer" 2>/dev/null
wait "$tracer" 2>/dev/null
tracer=

grep -q 'open' "$work/trace" || skip "strace saw the server open nothing: $(cat "$work/strace.err")"
# Nothing needs copying, so no file of the folder is opened, by its path or by its name in its folder.
opened=$(grep -cE '(one|two|three)\.bin"' "$work/trace")
if [ "$opened" != 0 ]; then
    echo "the join opened $opened files that were already in place:"
    grep -E '(one|two|three)\.bin"' "$work/trace"
    exit 1
fi
echo "the quick check read the target folder's listing and opened no file already in place"
