#!/usr/bin/env python3
"""Makes a Windows icon file from an SVG icon: the SVG drawn at the shell's sizes by rsvg-convert,
each picture stored whole as PNG, which the icon format allows since Windows Vista.

    make_ico.py RSVG-CONVERT ICON.svg OUT.ico
"""
import struct
import subprocess
import sys

# The shell's sizes: small and large icons at 100 to 150 percent, and the large view's 256.
SIZES = (16, 20, 24, 32, 40, 48, 64, 256)


def png_of(rsvg, svg, size):
    return subprocess.run([rsvg, "--width", str(size), "--height", str(size), "--format", "png", svg],
                          check=True, stdout=subprocess.PIPE).stdout


def main(rsvg, svg, out):
    pictures = [(size, png_of(rsvg, svg, size)) for size in SIZES]
    header = struct.pack("<HHH", 0, 1, len(pictures))  # reserved, type 1 (icon), count
    offset = len(header) + 16 * len(pictures)
    entries = b""
    for size, png in pictures:
        # Width and height 0 stand for 256; no palette; 1 plane, 32 bits per pixel.
        side = size % 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    with open(out, "wb") as icon:
        icon.write(header + entries + b"".join(png for _, png in pictures))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
