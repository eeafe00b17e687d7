#!/usr/bin/env bash
# Times a join through ossaline-cli (drive check, copy, its closing flush) against cp -a, rsync -a and tar,
# each followed by sync, in the same run, with hyperfine; and measures peak memory at many tiny files.
#   bench/copy/run.sh BUILD_DIR
# OSSALINE_BENCH_SCALE (default 0.5): fraction of the full data set (20,000 small files; 4 x 256 MiB;
#   a mixed stick of 2,000 documents, 100 photos and 20 songs).
# OSSALINE_BENCH_RUNS (default 5): timed runs per command, after one warm-up run.
# OSSALINE_BENCH_MANY (default 100000): tiny files (0-512 bytes) for the tiny and memory cases.
# OSSALINE_BENCH_CASES (default all): a space-separated choice of empty existing tiny exfat targets verify
#   memory.
# A benchmark measures: it never fails a test run.
set -euo pipefail

BUILD_DIR=$(realpath "${1:-build}")
HERE=$(cd "$(dirname "$0")" && pwd)
DATA=$(realpath -m "$HERE/../data")
RESULTS=$(realpath -m "$HERE/../results")
SCALE=${OSSALINE_BENCH_SCALE:-0.5}
RUNS=${OSSALINE_BENCH_RUNS:-5}
CASES=${OSSALINE_BENCH_CASES:-empty existing tiny exfat targets verify memory}
BENCH=$BUILD_DIR/bin/copy_bench
CLI=$BUILD_DIR/bin/ossaline-cli
MANY=${OSSALINE_BENCH_MANY:-100000}

for tool in hyperfine rsync tar python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "copy benchmark skipped: $tool is not installed" >&2
        exit 0
    fi
done
[ -x "$BENCH" ] || cmake --build "$BUILD_DIR" --target copy_bench
[ -x "$CLI" ] || cmake --build "$BUILD_DIR" --target ossaline-cli
wanted() { [[ " $CASES " == *" $1 "* ]]; }

# Data: generated once per scale with a fixed seed.
if [ "$(cat "$DATA/.scale" 2>/dev/null)" != "$SCALE" ]; then
    rm -rf "$DATA/small" "$DATA/big" "$DATA/mixed"
    mkdir -p "$DATA"
    echo "generating data (scale $SCALE) in $DATA"
    "$BENCH" generate "$DATA" "$SCALE"
    echo "$SCALE" >"$DATA/.scale"
fi
many() {
    if [ "$(cat "$DATA/many/.count" 2>/dev/null)" != "$MANY" ]; then
        rm -rf "$DATA/many"
        echo "generating $MANY tiny files in $DATA/many"
        "$BENCH" many "$DATA/many" "$MANY"
        echo "$MANY" >"$DATA/many/.count"
    fi
}
mkdir -p "$RESULTS"
OUT=$DATA/out
OUT2=$DATA/out2
WORK=$(mktemp -d "$DATA/.run-XXXXXX")

MOUNTS=()
LOOPS=()
cleanup() {
    rm -rf "$OUT" "$OUT2" "$WORK"
    for mounted in "${MOUNTS[@]}"; do
        umount "$mounted" 2>/dev/null || umount -l "$mounted" || true
        rm -rf "$(dirname "$mounted")"
    done
    for loop in "${LOOPS[@]}"; do losetup -d "$loop" || true; done
    rm -f "$DATA"/exfat*.img
}
trap cleanup EXIT

# ours SRC DST [DST2] [OPTION]...: sets `ours`, the command line of a join from SRC onto DST (and DST2) through
# the CLI. The drives are declared over those folders (the CLI's demo drives), so the join makes every check
# and its closing flush on the real files; the history log goes to a scratch folder. Their room is declared, as a
# real drive answers it in one call (a declared capacity would have the demo drive add up the folder's files).
ours() {
    local src=$1 dst=$2 drives
    shift 2
    drives=$(mktemp "$WORK/drives-XXXXXX")
    printf 'root=/media/bench/SRC/\ttype=2\tlabel=SRC\tmedium=%s\tavailable=%s\ttotal=%s\n' "$src" $((1 << 40)) $((1 << 40)) >"$drives"
    printf 'root=/media/bench/DST/\ttype=3\tlabel=DST\tmedium=%s\tavailable=%s\ttotal=%s\n' "$dst" $((1 << 40)) $((1 << 40)) >>"$drives"
    local targets="--target /media/bench/DST/"
    if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
        printf 'root=/media/bench/DST2/\ttype=3\tlabel=DST2\tmedium=%s\tavailable=%s\ttotal=%s\n' "$1" $((1 << 40)) $((1 << 40)) >>"$drives"
        targets="$targets --target /media/bench/DST2/"
        shift
    fi
    ours="OSSALINE_FAKE_DRIVES='$drives' TEMP='$WORK' '$CLI' join --quiet --source /media/bench/SRC/ $targets $*"
}

# Caches dropped before a cold run, where this user may.
cold=sync
if [ -w /proc/sys/vm/drop_caches ]; then
    cold="sync && echo 3 >/proc/sys/vm/drop_caches"
fi

summary=()
tolerant=() # --ignore-failure where a peer cannot keep owners or modes on the target and says so
# measure LABEL SETUP PREPARE NAME COMMAND [NAME COMMAND]...: one hyperfine run, medians kept in a JSON file.
measure() {
    local label=$1 setup=$2 prepare=$3
    shift 3
    local json=$RESULTS/${label// /_}.json
    local args=()
    while [ $# -gt 0 ]; do
        args+=(-n "$1" "$2")
        shift 2
    done
    echo "== $label"
    hyperfine --style basic --warmup 1 --runs "$RUNS" --setup "$setup" --prepare "$prepare" \
        "${tolerant[@]}" --export-json "$json" "${args[@]}" >/dev/null
    summary+=("$label|$json")
}

# commands: names and command lines of the four copies of SRC into $OUT, each flushed.
four() {
    local src=$1
    ours "$src" "$OUT"
    commands=(ossaline "$ours"
        "cp -a" "cp -a '$src/.' '$OUT/' && sync"
        "rsync -a" "rsync -a '$src/' '$OUT/' && sync"
        tar "tar -C '$src' -cf - . | tar -C '$OUT' -xf - && sync")
}

fresh="rm -rf '$OUT' '$OUT2' && mkdir -p '$OUT' '$OUT2' && $cold"
for set in small big mixed; do
    src=$DATA/$set
    four "$src"
    if wanted empty; then
        extra=()
        if [ "$set" = big ]; then
            # The target's own sequential write, past the cache: what the disk can take. And the same files copied
            # past the cache both ways, one after the other: the pace of a copy where, as here, source and target
            # share one device.
            megabytes=$(du -sm "$src" | cut -f1)
            extra=("dd direct" "dd if=/dev/zero of='$OUT/dd' bs=4M count=$((megabytes / 4)) oflag=direct status=none"
                "dd copy direct" "cd '$src' && find . -type f -exec sh -c 'mkdir -p \"$OUT/\$(dirname \"\$1\")\" && dd if=\"\$1\" of=\"$OUT/\$1\" bs=4M iflag=direct oflag=direct status=none' _ {} \\;")
        fi
        measure "$set empty" true "$fresh" "${commands[@]}" "${extra[@]}"
        if [ "$set" = big ]; then
            # The same from a source already in the cache (just written, or read before): the copy only writes,
            # so its pace can be set against the disk's write alone.
            warm="rm -rf '$OUT' && mkdir -p '$OUT' && sync && find '$src' -type f -exec cat {} + >/dev/null"
            measure "$set warm empty" true "$warm" "${commands[@]}" "${extra[@]:0:2}"
        fi
    fi
    if wanted existing; then
        # Over an unchanged copy: made once before the timed runs, with the source's times.
        measure "$set existing" "rm -rf '$OUT' && mkdir -p '$OUT' && cp -a '$src/.' '$OUT/' && sync" sync \
            "${commands[@]}"
    fi
done

if wanted tiny; then
    many
    four "$DATA/many"
    measure "tiny $MANY empty" true "$fresh" "${commands[@]}"
fi

if wanted targets; then
    # One source onto two targets, as a join with two targets does: one copy after the other.
    src=$DATA/small
    ours "$src" "$OUT"
    one=$ours
    ours "$src" "$OUT" "$OUT2"
    measure "small two targets" true "$fresh" \
        "ossaline 1" "$one" \
        "ossaline 2" "$ours" \
        "cp -a 1" "cp -a '$src/.' '$OUT/' && sync" \
        "cp -a 2" "cp -a '$src/.' '$OUT/' && cp -a '$src/.' '$OUT2/' && sync"
fi

if wanted verify; then
    # A verified join (each file read back from the device) against the same join unverified, followed by one
    # more read of everything it wrote, and followed by rsync --checksum over it.
    for set in small big mixed; do
        src=$DATA/$set
        ours "$src" "$OUT"
        plain=$ours
        ours "$src" "$OUT" --verify
        measure "$set verify" true "$fresh" \
            "ossaline" "$plain" \
            "ossaline --verify" "$ours" \
            "ossaline + read" "$plain && '$BENCH' read '$OUT'" \
            "ossaline + rsync -c" "$plain && rsync -a --checksum '$src/' '$OUT/'"
    done
fi

# exfat_image NAME SIZE_MB: sets `mounted`, a fresh exFAT image mounted through FUSE, as many sticks are.
exfat_image() {
    truncate -s "$2"M "$DATA/exfat-$1.img"
    mkfs.exfat -L "$1" "$DATA/exfat-$1.img" >/dev/null
    local loop
    loop=$(losetup --find --show "$DATA/exfat-$1.img")
    LOOPS+=("$loop")
    mounted=/media/ossaline-bench-$$-$1/$1
    mkdir -p "$mounted"
    mount -t exfat-fuse "$loop" "$mounted"
    MOUNTS+=("$mounted")
}

if wanted exfat; then
    if [ "$(id -u)" != 0 ] || ! command -v mkfs.exfat >/dev/null || ! command -v mount.exfat-fuse >/dev/null ||
        [ ! -e /dev/fuse ]; then
        echo "exFAT case skipped: needs root, mkfs.exfat, exfat-fuse and /dev/fuse" >&2
    else
        # The small set on an exFAT stick, copied onto ext4.
        megabytes=$(du -sm "$DATA/small" | cut -f1)
        exfat_image STICK $((megabytes * 3 / 2 + 64))
        stick=$mounted
        cp -r --preserve=timestamps "$DATA/small/." "$stick/"
        sync
        four "$stick"
        # The kernel keeps a FUSE driver's answers (names, facts) for a second: each run waits that out, so none
        # reuses what the run before it asked, which would favour whichever tool came second and fast.
        lapse="sleep 1.2"
        measure "exfat small empty" true "$fresh" "${commands[@]}"
        measure "exfat small existing" \
            "rm -rf '$OUT' && mkdir -p '$OUT' && cp -a '$stick/.' '$OUT/' && sync" "sync && $lapse" "${commands[@]}"
        # exFAT onto exFAT again, with 1 % of the files changed on the stick since the last join (here: the
        # copies' times set back, which every tool takes for a change).
        exfat_image BACKUP $((megabytes * 3 / 2 + 64))
        backup=$mounted
        cp -r --preserve=timestamps "$stick/." "$backup/"
        (cd "$backup" && find . -type f | awk 'NR % 100 == 0') >"$WORK/changed"
        back="cd '$backup' && xargs -d '\n' touch -d 2001-01-01 <'$WORK/changed' && sync && $lapse"
        ours "$stick" "$backup"
        tolerant=(--ignore-failure)
        measure "exfat onto exfat 1% changed" true "$back" \
            ossaline "$ours" \
            "cp -a" "cp -a '$stick/.' '$backup/' && sync" \
            "rsync -a" "rsync -a '$stick/' '$backup/' && sync" \
            tar "tar -C '$stick' -cf - . | tar -C '$backup' -xf - && sync"
        tolerant=()
    fi
fi

memory=()
if wanted memory && [ ! -x /usr/bin/time ]; then
    echo "memory case skipped: /usr/bin/time is not installed (package time)" >&2
elif wanted memory; then
    many
    peak() { # NAME COMMAND: maximum resident set in KiB of the command and its children
        /usr/bin/time -o "$RESULTS/peak" -f '%M' bash -c "$2" >/dev/null 2>&1
        memory+=("$1|$(tail -n1 "$RESULTS/peak")")
    }
    src=$DATA/many
    four "$src"
    echo "== peak memory, $MANY files"
    for ((i = 0; i < ${#commands[@]}; i += 2)); do
        rm -rf "$OUT" && mkdir -p "$OUT" && sync
        peak "${commands[i]} empty" "${commands[i + 1]}"
    done
    rm -rf "$OUT" && mkdir -p "$OUT" && cp -a "$src/." "$OUT/" && sync
    for ((i = 0; i < ${#commands[@]}; i += 2)); do
        peak "${commands[i]} existing" "${commands[i + 1]}"
    done
fi

python3 - "$RUNS" "$MANY" "${summary[@]}" "--" "${memory[@]}" <<'PY'
import json, sys
runs, many, rest = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
split = rest.index("--")
cases, memory = rest[:split], rest[split + 1:]
tools = ["cp -a", "rsync -a", "tar"]
print(f"\nmedians of {runs} runs (seconds); ratio = ossaline / other, below 1 is faster")
print(f"{'case':30} {'ossaline':>9} {'cp -a':>8} {'rsync -a':>8} {'tar':>8} {'/cp -a':>7} {'/rsync':>7} {'/tar':>7} {'/best':>7}")
others = []
direct = []
for item in cases:
    label, path = item.split("|", 1)
    results = json.load(open(path))["results"]
    med = {r["command"]: r["median"] for r in results}
    if "ossaline" not in med or any(t not in med for t in tools):
        others.append((label, results))
        continue
    ours = med["ossaline"]
    cells = [f"{med[t]:8.3f}" for t in tools]
    ratios = [f"{ours / med[t]:7.2f}" for t in tools]
    best = min(med[t] for t in tools)
    print(f"{label:30} {ours:9.3f} {' '.join(cells)} {' '.join(ratios)} {ours / best:7.2f}")
    if "dd direct" in med:
        direct.append((label, med["dd direct"] / ours, med.get("dd copy direct", 0) / ours))
for label, write, copy in direct:
    print(f"{label}: ossaline's throughput / the target's sequential direct write (dd) = {write:.2f}")
    if copy:
        print(f"{label}: ossaline's throughput / the same files copied with direct I/O (dd) = {copy:.2f}")
for label, results in others:
    print(f"\n{label}:")
    for r in results:
        print(f"  {r['command']:20} {r['median']:8.3f}s")
    med = {r["command"]: r["median"] for r in results}
    for name in ("ossaline", "cp -a"):
        if f"{name} 1" in med and f"{name} 2" in med:
            print(f"  {name}: two targets / one = {med[name + ' 2'] / med[name + ' 1']:.2f}")
    if "ossaline 2" in med and "cp -a 2" in med:
        print(f"  two targets, ossaline / cp -a = {med['ossaline 2'] / med['cp -a 2']:.2f}")
    if "ossaline --verify" in med:
        verified = med["ossaline --verify"]
        for other in ("ossaline", "ossaline + read", "ossaline + rsync -c"):
            print(f"  verified / {other} = {verified / med[other]:.2f}")
if memory:
    print(f"\npeak memory (maximum resident set), {many:,} files:")
    for item in memory:
        name, kib = item.split("|", 1)
        print(f"  {name:18} {int(kib) / 1024:8.1f} MiB")
PY
