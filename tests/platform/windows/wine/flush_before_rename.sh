#!/usr/bin/env bash
# flush_before_rename.sh CLI: a copy's data is on the device before the copy takes its name. ossaline-cli
# joins a folder of E: onto F: while strace watches the Wine server of the prefix (which carries out the
# program's file calls) and the program itself: every rename of a temporary file onto a copied file's name
# comes after an fsync. Exits 77 (CTest: skipped) with the reason where that cannot be watched.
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

# The server of this prefix and Wine's services, started untraced: the traced program then starts no process
# that outlives it. The server works in a folder named after the prefix's device and inode.
wineserver=$(find_wineserver) || skip "wineserver is not installed"
"$wineserver" -p30 </dev/null >/dev/null 2>&1
"$(dirname "$0")/run.sh" "$cli" --version >/dev/null 2>&1
server_dir=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
server=
for process in /proc/[0-9]*; do
    case "$(readlink "$process/cwd" 2>/dev/null)" in
    */"$server_dir") server=${process#/proc/} ;;
    esac
done
[ -n "$server" ] || skip "the Wine server of $WINEPREFIX is not running"

work=$(mktemp -d)
folder="$OSSALINE_WINE_DRIVES/e/flush-check"
cleanup() {
    [ -n "${tracer:-}" ] && kill "$tracer" ${program:-} 2>/dev/null && wait "$tracer" ${program:-} 2>/dev/null
    rm -rf "$work" "$folder" "$OSSALINE_WINE_DRIVES/f/flush-check"
}
trap cleanup EXIT
mkdir -p "$folder"
for name in one two three; do
    head -c 100000 /dev/urandom >"$folder/$name.bin"
done

calls=fsync,fdatasync,rename,renameat,renameat2
watch=(strace -f -qq -ttt -e trace="$calls" -e signal=none)
"${watch[@]}" -p "$server" -o "$work/server" 2>"$work/strace.err" &
tracer=$!
sleep 1
kill -0 "$tracer" 2>/dev/null || skip "strace cannot watch the Wine server here: $(cat "$work/strace.err")"
"${watch[@]}" -o "$work/program" sh -c '"$@"; echo $? >"$0"' "$work/status" "$(dirname "$0")/run.sh" "$cli" \
    join --source 'E:\' --target 'F:\' --root --quiet >/dev/null 2>"$work/messages" &
program=$!
for _ in $(seq 1200); do
    [ -s "$work/status" ] && break
    sleep 0.1
done
sleep 1
kill "$tracer" "$program" 2>/dev/null # each detaches from what it still watches
wait "$tracer" "$program" 2>/dev/null
tracer=
if [ "$(cat "$work/status" 2>/dev/null)" != 0 ]; then
    echo "the join failed:"
    cat "$work/messages"
    exit 1
fi

# Both traces by time: the n-th rename onto a copied file's name has at least n flushes before it.
sort -n -k2,2 "$work/server" "$work/program" | awk '
    /fsync\(|fdatasync\(/ { flushes++ }
    /rename.*flush-check\/[a-z]*\.bin"/ {
        renames++
        if (flushes < renames) { print "rename " renames " came after only " flushes + 0 " flushes: " $0; bad = 1 }
    }
    END {
        if (renames != 3) { print "expected 3 renames into place, found " renames; bad = 1 }
        exit bad
    }' || {
    cat "$work/server" "$work/program"
    exit 1
}
echo "every copy was flushed before it took its name"
