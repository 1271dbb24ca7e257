#!/usr/bin/env python3
"""Draws Tessaly's icon: a small mind map (a central node and four branches)
in white on a blue rounded square. Writes the Windows icon with the sizes
Explorer, the taskbar and Alt+Tab ask for, and PNG files for the Linux desktop.

Usage: scripts/make-icon.py [OUT_DIR]   (default app/res)
"""
import math
import os
import struct
import sys
import zlib

ICO_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
PNG_SIZES = (48, 256)

BLUE = (0x25, 0x63, 0xA8)
WHITE = (0xFF, 0xFF, 0xFF)

# In units of a 256-pixel canvas: the central node, the branch tips.
CENTRE = (128.0, 128.0)
TIPS = ((58.0, 66.0), (198.0, 66.0), (58.0, 190.0), (198.0, 190.0))


def rounded_square(x, y, size):
    """Distance outside a square with rounded corners filling the canvas."""
    half, radius = size / 2.0 - 0.5, size * 0.19
    qx = abs(x - size / 2.0) - (half - radius)
    qy = abs(y - size / 2.0) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def map_distance(x, y, size):
    """Distance outside the white mind map, in canvas pixels."""
    k = size / 256.0
    line = max(18.0 * k, 1.6) / 2.0
    d = math.hypot(x - CENTRE[0] * k, y - CENTRE[1] * k) - 44.0 * k
    for tip in TIPS:
        t = (tip[0] * k, tip[1] * k)
        d = min(d, segment(x, y, (CENTRE[0] * k, CENTRE[1] * k), t) - line)
        d = min(d, math.hypot(x - t[0], y - t[1]) - max(24.0 * k, 1.8))
    return d


def render(size):
    """Rows of (r, g, b, a) bytes, top row first."""
    samples = 4 if size <= 64 else 2
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            square = white = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    if rounded_square(x, y, size) <= 0:
                        square += 1
                        if map_distance(x, y, size) <= 0:
                            white += 1
            n = samples * samples
            if square == 0:
                row += bytes(4)
                continue
            w = white / square
            colour = [round(BLUE[i] * (1 - w) + WHITE[i] * w) for i in range(3)]
            row += bytes(colour + [round(255 * square / n)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + r for r in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rows):
    """The icon image as Windows keeps it: a 32-bit BGRA bitmap bottom row
    first, then the 1-bit transparency mask (unused with alpha, all zero)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for r in reversed(rows):
        for i in range(0, len(r), 4):
            pixels += bytes((r[i + 2], r[i + 1], r[i], r[i + 3]))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * size)


def ico(images):
    """images: (size, data) pairs; sizes of 256 are stored as PNG."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "app", "res")
    os.makedirs(out_dir, exist_ok=True)
    rendered = {size: render(size) for size in sorted(set(ICO_SIZES + PNG_SIZES))}
    images = [(s, png(s, rendered[s]) if s >= 256 else dib(s, rendered[s])) for s in ICO_SIZES]
    with open(os.path.join(out_dir, "tessaly.ico"), "wb") as f:
        f.write(ico(images))
    for s in PNG_SIZES:
        with open(os.path.join(out_dir, "tessaly-%d.png" % s), "wb") as f:
            f.write(png(s, rendered[s]))


if __name__ == "__main__":
    main()
