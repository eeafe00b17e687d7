#!/usr/bin/env bash
# Times the copy engine against cp -a and rsync -a in the same run, with hyperfine.
#   bench/copy/run.sh BUILD_DIR
# OSSALINE_BENCH_SCALE (default 0.5): fraction of the full data set of 20,000 small files and
# 4 x 256 MiB files (0.5 = 10,000 files and 4 x 128 MiB, about 3 minutes on 2 cores; 1 takes about 6).
# OSSALINE_BENCH_RUNS (default 3): timed runs per command.
# A benchmark measures: it never fails a test run.
set -euo pipefail

BUILD_DIR=$(realpath "${1:-build}")
HERE=$(cd "$(dirname "$0")" && pwd)
DATA=$(realpath -m "$HERE/../data")
RESULTS=$(realpath -m "$HERE/../results")
SCALE=${OSSALINE_BENCH_SCALE:-0.5}
RUNS=${OSSALINE_BENCH_RUNS:-3}
BENCH=$BUILD_DIR/bin/copy_bench

for tool in hyperfine rsync python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "copy benchmark skipped: $tool is not installed" >&2
        exit 0
    fi
done
[ -x "$BENCH" ] || cmake --build "$BUILD_DIR" --target copy_bench

# Data: generated once per scale with a fixed seed.
if [ "$(cat "$DATA/.scale" 2>/dev/null)" != "$SCALE" ]; then
    rm -rf "$DATA/small" "$DATA/big"
    mkdir -p "$DATA"
    echo "generating data (scale $SCALE) in $DATA"
    "$BENCH" generate "$DATA" "$SCALE"
    echo "$SCALE" >"$DATA/.scale"
fi
mkdir -p "$RESULTS"

summary=()
for set in small big; do
    SRC=$DATA/$set
    DST=$DATA/out-$set
    for mode in empty overwrite; do
        if [ "$mode" = empty ]; then
            setup="true"
            prepare="rm -rf '$DST' && mkdir -p '$DST' && sync"
        else
            # Over an existing copy: the destination holds the same files once before the timed runs.
            setup="rm -rf '$DST' && mkdir -p '$DST' && cp -a '$SRC/.' '$DST/' && sync"
            prepare="sync"
        fi
        for flush in no yes; do
            if [ "$flush" = yes ]; then
                ours="'$BENCH' copy '$SRC' '$DST'"
                cp_cmd="cp -a '$SRC/.' '$DST/' && sync"
                rsync_cmd="rsync -a '$SRC/' '$DST/' && sync"
            else
                ours="'$BENCH' copy '$SRC' '$DST' --no-flush"
                cp_cmd="cp -a '$SRC/.' '$DST/'"
                rsync_cmd="rsync -a '$SRC/' '$DST/'"
            fi
            json=$RESULTS/$set-$mode-flush_$flush.json
            echo "== $set, $mode destination, flush: $flush"
            hyperfine --style basic --warmup 1 --runs "$RUNS" --setup "$setup" --prepare "$prepare" \
                --export-json "$json" \
                -n ossaline "$ours" -n "cp -a" "$cp_cmd" -n "rsync -a" "$rsync_cmd" >/dev/null
            summary+=("$set $mode $flush $json")
        done
    done
done
rm -rf "$DATA/out-small" "$DATA/out-big"

python3 - "${summary[@]}" <<'PY'
import json, sys
print(f"{'data':6} {'destination':11} {'flush':5} {'ossaline':>9} {'cp -a':>9} {'rsync -a':>9} {'ours/cp':>8} {'ours/rsync':>10}")
for item in sys.argv[1:]:
    data, mode, flush, path = item.split(" ", 3)
    med = {r["command"]: r["median"] for r in json.load(open(path))["results"]}
    ours, cp, rs = med["ossaline"], med["cp -a"], med["rsync -a"]
    print(f"{data:6} {mode:11} {flush:5} {ours:8.3f}s {cp:8.3f}s {rs:8.3f}s {ours/cp:8.2f} {ours/rs:10.2f}")
PY
echo "(flush yes: ossaline syncs the target once; cp -a and rsync -a are followed by sync)"
