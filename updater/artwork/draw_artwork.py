#!/usr/bin/python3
"""Draws the updater's artwork: the window background (700 x 438, 24-bit) and the icon images
(16, 32, 48, 64 and 128 pixels square, 32-bit), written as PNG files into the given folder.

usage: draw_artwork.py <output folder>
"""

import math
import os
import struct
import sys
import zlib

BACKGROUND_SIZE = (700, 438)
ICON_SIZES = (16, 32, 48, 64, 128)
BRAND_BLUE = (12, 104, 191)


def write_png(path, width, height, rows, alpha):
    """rows: one bytes object per line, 3 or 4 bytes per pixel."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                  + chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def hexagon_distance(x, y, cx, cy, radius):
    """How far inside (positive) a flat-topped hexagon the point lies, in pixels."""
    dx, dy = abs(x - cx), abs(y - cy)
    return min(radius * math.sqrt(3) / 2 - dy, (radius * math.sqrt(3) - dx * math.sqrt(3) - dy) / 2)


def background():
    width, height = BACKGROUND_SIZE
    top, bottom = (246, 249, 253), (214, 226, 241)
    rows = []
    for y in range(height):
        row = bytearray()
        base = mix(top, bottom, y / (height - 1))
        for x in range(width):
            colour = base
            # A band of faint hexagon outlines along the lower edge, away from the text and bar.
            if y > 270:
                size = 26.0
                column = round(x / (size * 1.5))
                cx = column * size * 1.5
                cy = round((y - (column % 2) * size * 0.866) / (size * 1.732)) * size * 1.732 + (column % 2) * size * 0.866
                edge = abs(hexagon_distance(x, y, cx, cy, size - 2))
                strength = max(0.0, 1.0 - edge) * min(1.0, (y - 270) / 120.0) * 0.35
                colour = mix(colour, BRAND_BLUE, strength)
            # The brand stripe across the top.
            if y < 56:
                colour = mix(BRAND_BLUE, (8, 60, 120), y / 56)
            row += bytes(colour)
        rows.append(bytes(row))
    return width, height, rows


def icon(size):
    """A blue hexagon holding a white play triangle, anti-aliased by 4 x 4 samples."""
    rows = []
    c = (size - 1) / 2.0
    radius = size * 0.48
    for y in range(size):
        row = bytearray()
        for x in range(size):
            inside_hexagon = inside_triangle = 0
            for sy in range(4):
                for sx in range(4):
                    px, py = x + (sx + 0.5) / 4 - 0.5, y + (sy + 0.5) / 4 - 0.5
                    if hexagon_distance(py, px, c, c, radius) >= 0:  # pointy-topped: swap axes
                        inside_hexagon += 1
                        u, v = (px - c) / radius, (py - c) / radius
                        if u > -0.3 and abs(v) < (0.45 - u) * 0.75:
                            inside_triangle += 1
            alpha = inside_hexagon / 16.0
            white = inside_triangle / max(1, inside_hexagon)
            colour = mix(BRAND_BLUE, (255, 255, 255), white)
            row += bytes(colour) + bytes([int(round(alpha * 255))])
        rows.append(bytes(row))
    return size, size, rows


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    width, height, rows = background()
    write_png(os.path.join(folder, "UpdaterBackground.png"), width, height, rows, alpha=False)
    for size in ICON_SIZES:
        _, _, rows = icon(size)
        write_png(os.path.join(folder, "UpdaterIcon%d.png" % size), size, size, rows, alpha=True)


if __name__ == "__main__":
    main()
