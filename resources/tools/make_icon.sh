#!/bin/sh
# Draws the application icon with ImageMagick: three small sticks whose contents flow into one drive.
# The drawing is laid out on a 64x64 grid and scaled to the size asked for.
# Usage: make_icon.sh [size [output path]]   (default: 64, ossaline.png beside this folder)
#        make_icon.sh --hicolor              (every size under icons/ beside this folder)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = "--hicolor" ]; then
    for size in 16 22 24 32 48 64 128 256; do
        mkdir -p "$here/../icons/${size}x${size}"
        "$0" "$size" "$here/../icons/${size}x${size}/ossaline.png"
    done
    exit 0
fi
size=${1:-64}
out=${2:-$here/../ossaline.png}
scale=$(awk -v s="$size" 'BEGIN { printf "%.6f", s / 64 }')
convert -size "${size}x${size}" xc:none -affine "$scale,0,0,$scale,0,0" \
    -fill '#1f5fa8' -stroke '#123a66' -strokewidth 2 -draw 'roundrectangle 1,1 62,62 10,10' \
    -stroke none -fill '#f2c230' \
    -draw 'roundrectangle 7,10 21,18 2,2' -draw 'roundrectangle 7,28 21,36 2,2' -draw 'roundrectangle 7,46 21,54 2,2' \
    -fill '#d9d9d9' -draw 'rectangle 21,12 24,16' -draw 'rectangle 21,30 24,34' -draw 'rectangle 21,48 24,52' \
    -stroke white -strokewidth 2 -fill none \
    -draw 'line 26,14 37,29' -draw 'line 26,32 37,32' -draw 'line 26,50 37,35' \
    -stroke none -fill white -draw 'polygon 35,26 41,32 35,38' \
    -fill '#e8eef5' -stroke '#0d2a4a' -strokewidth 1 -draw 'roundrectangle 43,18 58,46 3,3' \
    -fill '#36c04a' -stroke none -draw 'circle 50,41 52,41' \
    -fill '#7a8ea5' -draw 'rectangle 46,22 55,24' -draw 'rectangle 46,27 55,29' \
    "$out"
