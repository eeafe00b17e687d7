#!/usr/bin/env python3
"""Writes ossaline.ico, the Windows program's icon, from the desktop icons that make_icon.sh draws.

Each size is kept as a PNG picture (an icon file may hold PNG images since Windows Vista), in 8 bits per
channel as the system reads them; ImageMagick converts them.
Usage: make_windows_icon.py [output path]  (default: ossaline.ico beside this folder)
"""
import os
import struct
import subprocess
import sys

SIZES = (16, 24, 32, 48, 64, 256)

here = os.path.dirname(os.path.abspath(__file__))
output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "ossaline.ico")
images = []
for size in SIZES:
    source = os.path.join(here, "..", "icons", f"{size}x{size}", "ossaline.png")
    images.append((size, subprocess.run(["convert", source, "-depth", "8", "PNG32:-"], check=True,
                                        stdout=subprocess.PIPE).stdout))

header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries = b""
for size, data in images:
    # Width and height 0 stand for 256; no palette; 1 plane, 32 bits per pixel.
    entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open(output, "wb") as icon:
    icon.write(header + entries + b"".join(data for _, data in images))
