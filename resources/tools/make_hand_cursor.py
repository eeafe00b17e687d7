#!/usr/bin/env python3
"""Writes HAND-M.CUR: a 32x32 pointing-hand cursor in the Windows CUR format.

The picture is drawn below as text ('X' outline, 'o' fill, '.' clear) so it can be
edited by hand; the file holds one 32-bit BGRA image with its 1-bit AND mask.
Usage: make_hand_cursor.py [output path]  (default: HAND-M.CUR beside this folder)
"""
import os
import struct
import sys

HOTSPOT = (6, 0)  # the tip of the index finger
SIZE = 32

ART = [
    "......XX",
    ".....XooX",
    ".....XooX",
    ".....XooX",
    ".....XooX",
    ".....XooXXX",
    ".....XooXooXXX",
    ".....XooXooXooXX",
    ".XX..XooXooXooXooX",
    "XooX.XooXooXooXooX",
    "XoooXXoooooooooooX",
    ".XoooXoooooooooooX",
    "..XooooooooooooooX",
    "...XoooooooooooooX",
    "...XoooooooooooooX",
    "....XoooooooooooX",
    "....XoooooooooooX",
    ".....XoooooooooX",
    ".....XoooooooooX",
    ".....XXXXXXXXXXX",
]

COLOURS = {"X": (0, 0, 0, 255), "o": (255, 255, 255, 255), ".": (0, 0, 0, 0)}


def pixel(x, y):
    row = ART[y] if y < len(ART) else ""
    return COLOURS[row[x] if x < len(row) else "."]


def cursor_bytes():
    # Rows are stored bottom-up; the header height counts the colour and mask images together.
    colour = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            colour += bytes((b, g, r, a))
            bits = (bits << 1) | (0 if a else 1)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image = header + colour + mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, HOTSPOT[0], HOTSPOT[1], len(image), 6 + 16)
    return directory + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "HAND-M.CUR")
    with open(target, "wb") as out:
        out.write(cursor_bytes())


if __name__ == "__main__":
    main()
