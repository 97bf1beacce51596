#!/usr/bin/python3
"""Draws the placeholder artwork of the GUI's sprite atlases.

Reads every sprite descriptor given, groups the frames by the atlas they name and writes one
8-bit RGBA PNG per atlas into the output folder: each frame gets its own colour and shape inside
its rectangle, so that a frame drawn from the wrong place shows at once. The modal backdrop is a
translucent black, dark enough to set a modal apart and light enough to keep the video visible.

Usage: generate_atlases.py <output folder> <descriptor>...
Standard library only (it runs at build time on Debian's /usr/bin/python3).
"""

import colorsys
import os
import struct
import sys
import zlib

ATLAS_SIZES = {
    "kr_ui.png": (1024, 1024),
    "kr_hotkeys.png": (256, 128),
    "kr_test.png": (512, 256),
    "experiment-client-ui.png": (1024, 1024),
    "experiment-client-ui-usa.png": (1024, 1024),
}

# The backdrop drawn behind modal messages and the loader, tinted black by the GUI.
MODAL_BACKDROP = "modal_bg.txt"
MODAL_BACKDROP_ALPHA = 0x99

SHAPES = ("box", "ellipse", "diamond", "triangle", "ring", "cross")


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = bytearray(width * height * 4)

    def put(self, x, y, rgba):
        offset = (y * self.width + x) * 4
        self.pixels[offset:offset + 4] = rgba

    def fill_row(self, y, x0, x1, rgba):
        if x1 > x0:
            offset = (y * self.width + x0) * 4
            self.pixels[offset:offset + (x1 - x0) * 4] = rgba * (x1 - x0)

    def png(self):
        stride = self.width * 4
        raw = b"".join(b"\x00" + bytes(self.pixels[y * stride:(y + 1) * stride]) for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


def colour(number):
    hue = (number * 0.618033988749895) % 1.0
    red, green, blue = colorsys.hsv_to_rgb(hue, 0.65, 0.95)
    return bytes((int(red * 255), int(green * 255), int(blue * 255), 255))


def inside(shape, fx, fy, w, h):
    """Whether the pixel at (fx, fy) of a w x h frame belongs to the shape."""
    u = (fx + 0.5) / w * 2 - 1
    v = (fy + 0.5) / h * 2 - 1
    if shape == "box":
        return abs(u) < 0.8 and abs(v) < 0.8
    if shape == "ellipse":
        return u * u + v * v < 0.85
    if shape == "diamond":
        return abs(u) + abs(v) < 0.9
    if shape == "triangle":
        return v > -0.85 and abs(u) < (v + 0.85) / 1.75 * 0.9
    if shape == "ring":
        return 0.4 < u * u + v * v < 0.9
    return abs(u) < 0.25 or abs(v) < 0.25  # cross


def draw_frame(canvas, frame, number):
    x, y, w, h = frame
    fill = colour(number)
    border = bytes(c // 2 for c in fill[:3]) + b"\xff"
    shape = SHAPES[number % len(SHAPES)]
    for row in range(h):
        if row in (0, h - 1):
            canvas.fill_row(y + row, x, x + w, border)
            continue
        canvas.put(x, y + row, border)
        canvas.put(x + w - 1, y + row, border)
        for column in range(1, w - 1):
            if inside(shape, column, row, w, h):
                canvas.put(x + column, y + row, fill)


def read_descriptor(path):
    with open(path, "rb") as file:
        lines = [line for line in file.read().decode("ascii").replace("\r", "\n").split("\n") if line]
    frames = [tuple(int(number, 0) for number in line.split()[:4]) for line in lines[2:]]
    return lines[0], frames


def main(arguments):
    if len(arguments) < 2:
        sys.exit(__doc__)
    output, descriptors = arguments[0], arguments[1:]
    canvases = {name: Canvas(*size) for name, size in ATLAS_SIZES.items()}
    number = 0
    for path in sorted(descriptors):
        name = os.path.basename(path)
        atlas, frames = read_descriptor(path)
        if atlas not in canvases:
            sys.exit("%s names the unknown atlas %s" % (name, atlas))
        canvas = canvases[atlas]
        for frame in frames:
            x, y, w, h = frame
            if x < 0 or y < 0 or w <= 0 or h <= 0 or x + w > canvas.width or y + h > canvas.height:
                sys.exit("%s: frame %s lies outside %s" % (name, frame, atlas))
            if name == MODAL_BACKDROP:
                for row in range(h):
                    canvas.fill_row(y + row, x, x + w, bytes((0, 0, 0, MODAL_BACKDROP_ALPHA)))
            else:
                draw_frame(canvas, frame, number)
            number += 1
    os.makedirs(output, exist_ok=True)
    for name, canvas in canvases.items():
        with open(os.path.join(output, name), "wb") as file:
            file.write(canvas.png())


if __name__ == "__main__":
    main(sys.argv[1:])
