#!/usr/bin/env bash
# Times the copy engine against cp -a, rsync -a and tar in the same run, with hyperfine, and measures the
# peak memory of a copy of 100,000 files.
#   bench/copy/run.sh BUILD_DIR
# OSSALINE_BENCH_SCALE (default 0.5): fraction of the full data set (20,000 small files; 4 x 256 MiB;
#   a mixed stick of 2,000 documents, 100 photos and 20 songs). 0.5 takes about 15 minutes on 2 cores.
# OSSALINE_BENCH_RUNS (default 5): timed runs per command, after one warm-up run.
# OSSALINE_BENCH_FLUSH=1 adds the copies with their flush (ours: one syncfs; theirs: followed by sync).
# OSSALINE_BENCH_CASES (default all): a space-separated choice of empty existing exfat targets verify memory
#   flush.
# A benchmark measures: it never fails a test run.
set -euo pipefail

BUILD_DIR=$(realpath "${1:-build}")
HERE=$(cd "$(dirname "$0")" && pwd)
DATA=$(realpath -m "$HERE/../data")
RESULTS=$(realpath -m "$HERE/../results")
SCALE=${OSSALINE_BENCH_SCALE:-0.5}
RUNS=${OSSALINE_BENCH_RUNS:-5}
CASES=${OSSALINE_BENCH_CASES:-empty existing exfat targets verify memory}
[ "${OSSALINE_BENCH_FLUSH:-0}" = 1 ] && CASES="$CASES flush"
BENCH=$BUILD_DIR/bin/copy_bench
MANY=${OSSALINE_BENCH_MANY:-100000}

for tool in hyperfine rsync tar python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "copy benchmark skipped: $tool is not installed" >&2
        exit 0
    fi
done
[ -x "$BENCH" ] || cmake --build "$BUILD_DIR" --target copy_bench
wanted() { [[ " $CASES " == *" $1 "* ]]; }

# Data: generated once per scale with a fixed seed.
if [ "$(cat "$DATA/.scale" 2>/dev/null)" != "$SCALE" ]; then
    rm -rf "$DATA/small" "$DATA/big" "$DATA/mixed"
    mkdir -p "$DATA"
    echo "generating data (scale $SCALE) in $DATA"
    "$BENCH" generate "$DATA" "$SCALE"
    echo "$SCALE" >"$DATA/.scale"
fi
mkdir -p "$RESULTS"
OUT=$DATA/out
OUT2=$DATA/out2

MOUNTED=
LOOP=
cleanup() {
    rm -rf "$OUT" "$OUT2"
    if [ -n "$MOUNTED" ]; then
        umount "$MOUNTED" 2>/dev/null || umount -l "$MOUNTED" || true
        rm -rf "$(dirname "$MOUNTED")"
    fi
    [ -z "$LOOP" ] || losetup -d "$LOOP" || true
    rm -f "$DATA/exfat.img"
}
trap cleanup EXIT

summary=()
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
        --export-json "$json" "${args[@]}" >/dev/null
    summary+=("$label|$json")
}

# commands: names and command lines of the four copies of SRC into $OUT, none flushed.
four() {
    local src=$1
    commands=(ossaline "'$BENCH' copy '$src' '$OUT' --no-flush"
        "cp -a" "cp -a '$src/.' '$OUT/'"
        "rsync -a" "rsync -a '$src/' '$OUT/'"
        tar "tar -C '$src' -cf - . | tar -C '$OUT' -xf -")
}

fresh="rm -rf '$OUT' '$OUT2' && mkdir -p '$OUT' '$OUT2' && sync"
for set in small big mixed; do
    src=$DATA/$set
    four "$src"
    if wanted empty; then
        measure "$set empty" true "$fresh" "${commands[@]}"
    fi
    if wanted existing; then
        # Over an unchanged copy: made once before the timed runs, with the source's times.
        measure "$set existing" "rm -rf '$OUT' && mkdir -p '$OUT' && cp -a '$src/.' '$OUT/' && sync" sync \
            "${commands[@]}"
    fi
done

if wanted flush; then
    for set in small big; do
        src=$DATA/$set
        measure "$set empty flushed" true "$fresh" \
            ossaline "'$BENCH' copy '$src' '$OUT'" \
            "cp -a" "cp -a '$src/.' '$OUT/' && sync" \
            "rsync -a" "rsync -a '$src/' '$OUT/' && sync" \
            tar "tar -C '$src' -cf - . | tar -C '$OUT' -xf - && sync"
    done
fi

if wanted targets; then
    # One source onto two targets, as a join with two targets does: one copy after the other.
    src=$DATA/small
    measure "small two targets" true "$fresh" \
        "ossaline 1" "'$BENCH' copy '$src' '$OUT' --no-flush" \
        "ossaline 2" "'$BENCH' copy '$src' '$OUT' '$OUT2' --no-flush" \
        "cp -a 1" "cp -a '$src/.' '$OUT/'" \
        "cp -a 2" "cp -a '$src/.' '$OUT/' && cp -a '$src/.' '$OUT2/'"
fi

if wanted verify; then
    # A verified copy (each file read back from the device) against the same copy unverified, the same copy
    # followed by one more read of everything it wrote, and followed by rsync --checksum over it. All flushed.
    for set in small big mixed; do
        src=$DATA/$set
        measure "$set verify" true "$fresh" \
            "ossaline" "'$BENCH' copy '$src' '$OUT'" \
            "ossaline --verify" "'$BENCH' copy '$src' '$OUT' --verify" \
            "ossaline + read" "'$BENCH' copy '$src' '$OUT' && '$BENCH' read '$OUT'" \
            "ossaline + rsync -c" "'$BENCH' copy '$src' '$OUT' && rsync -a --checksum '$src/' '$OUT/'"
    done
fi

if wanted exfat; then
    if [ "$(id -u)" != 0 ] || ! command -v mkfs.exfat >/dev/null || ! command -v mount.exfat-fuse >/dev/null ||
        [ ! -e /dev/fuse ]; then
        echo "exFAT case skipped: needs root, mkfs.exfat, exfat-fuse and /dev/fuse" >&2
    else
        # The small set on an exFAT image mounted through FUSE, like many sticks, copied onto ext4.
        megabytes=$(du -sm "$DATA/small" | cut -f1)
        truncate -s $((megabytes * 3 / 2 + 64))M "$DATA/exfat.img"
        mkfs.exfat -L BENCH "$DATA/exfat.img" >/dev/null
        LOOP=$(losetup --find --show "$DATA/exfat.img")
        MOUNTED=/media/ossaline-bench-$$/BENCH
        mkdir -p "$MOUNTED"
        mount -t exfat-fuse "$LOOP" "$MOUNTED"
        cp -r --preserve=timestamps "$DATA/small/." "$MOUNTED/"
        sync
        four "$MOUNTED"
        measure "exfat small empty" true "$fresh" "${commands[@]}"
        measure "exfat small existing" \
            "rm -rf '$OUT' && mkdir -p '$OUT' && cp -a '$MOUNTED/.' '$OUT/' && sync" sync "${commands[@]}"
    fi
fi

memory=()
if wanted memory && [ ! -x /usr/bin/time ]; then
    echo "memory case skipped: /usr/bin/time is not installed (package time)" >&2
elif wanted memory; then
    if [ "$(cat "$DATA/many/.count" 2>/dev/null)" != "$MANY" ]; then
        rm -rf "$DATA/many"
        echo "generating $MANY files in $DATA/many"
        "$BENCH" many "$DATA/many" "$MANY"
        echo "$MANY" >"$DATA/many/.count"
    fi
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
print(f"{'case':22} {'ossaline':>9} {'cp -a':>8} {'rsync -a':>8} {'tar':>8} {'/cp -a':>7} {'/rsync':>7} {'/tar':>7} {'/best':>7}")
others = []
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
    print(f"{label:22} {ours:9.3f} {' '.join(cells)} {' '.join(ratios)} {ours / best:7.2f}")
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
