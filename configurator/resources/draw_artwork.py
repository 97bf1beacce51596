#!/usr/bin/python3
"""Draws the configurator's artwork: the icon, the title-bar marks, the help marks, the message
pictures, the check-box indicators and the combo-box arrow.

Each picture is a list of filled shapes, sampled 4 x 4 times per pixel for smooth edges, and
written as an 8-bit RGBA PNG; the icon is also wrapped as a 32-bit ICO.

Usage: draw_artwork.py <output folder>
Standard library only (it runs at build time on Debian's /usr/bin/python3).
"""

import math
import os
import struct
import sys
import zlib

SAMPLES = 4

BLUE = (0x14, 0x7D, 0xFB, 0xFF)
LIGHT_BLUE = (0x53, 0x9A, 0xF3, 0xFF)
GREY = (0xA6, 0xA6, 0xA6, 0xFF)
DARK = (0x4A, 0x4A, 0x4A, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
ORANGE = (0xF5, 0xA6, 0x23, 0xFF)
LINE = (0xD8, 0xD8, 0xD8, 0xFF)


# Shapes: functions of a point (x, y) in pixel units that say whether it lies inside.
def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_outer, r_inner):
    return lambda x, y: r_inner * r_inner <= (x - cx) ** 2 + (y - cy) ** 2 <= r_outer * r_outer


def arc(cx, cy, r_outer, r_inner, start_degrees, end_degrees):
    """A ring piece from start to end, angles clockwise from the top."""
    inside_ring = ring(cx, cy, r_outer, r_inner)

    def inside(x, y):
        angle = math.degrees(math.atan2(x - cx, cy - y)) % 360
        return inside_ring(x, y) and start_degrees <= angle <= end_degrees
    return inside


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        nx = min(max(x, x0 + r), x1 - r)
        ny = min(max(y, y0 + r), y1 - r)
        return (x - nx) ** 2 + (y - ny) ** 2 <= r * r
    return inside


def stroke(ax, ay, bx, by, width):
    """A line from a to b with round ends."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = 0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def polygon(points):
    def inside(x, y):
        crossing = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                crossing = not crossing
        return crossing
    return inside


def render(width, height, layers):
    """layers: (shape, colour) pairs, later ones painted over earlier ones."""
    pixels = bytearray(width * height * 4)
    step = 1.0 / SAMPLES
    for py in range(height):
        for px in range(width):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) * step
                    y = py + (sy + 0.5) * step
                    colour = None
                    for shape, fill in layers:
                        if shape(x, y):
                            colour = fill
                    if colour is not None:
                        alpha = colour[3] / 255.0
                        r += colour[0] * alpha
                        g += colour[1] * alpha
                        b += colour[2] * alpha
                        a += alpha
            count = SAMPLES * SAMPLES
            offset = (py * width + px) * 4
            if a > 0:
                pixels[offset:offset + 4] = bytes((round(r / a), round(g / a), round(b / a), round(255 * a / count)))
    return width, height, pixels


def png(image):
    width, height, pixels = image
    rows = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(image):
    """One 32-bit BGRA bitmap entry (rows bottom up, with the empty AND mask)."""
    width, height, pixels = image
    rows = []
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b, a = pixels[(y * width + x) * 4:(y * width + x) * 4 + 4]
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_stride = ((width + 31) // 32) * 4
    bitmap = (struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
              + b"".join(rows) + b"\x00" * (mask_stride * height))
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(bitmap), 6 + 16)
    return header + entry + bitmap


def logo(size):
    """The service's mark: a blue rounded square with a white play triangle."""
    s = size / 27.0
    return render(size, size, [
        (rounded_rect(0.5 * s, 0.5 * s, 26.5 * s, 26.5 * s, 6 * s), BLUE),
        (polygon([(10 * s, 7 * s), (20.5 * s, 13.5 * s), (10 * s, 20 * s)]), WHITE),
    ])


def question_mark(size, colour):
    """A ring with a question mark: the help mark of a setting."""
    c = size / 2.0
    s = size / 18.0
    return render(size, size, [
        (ring(c, c, 8.6 * s, 7.2 * s), colour),
        (arc(c, 7.2 * s, 3.4 * s, 2.0 * s, 270, 360), colour),
        (arc(c, 7.2 * s, 3.4 * s, 2.0 * s, 0, 135), colour),
        (stroke(c + 1.9 * s, 9.3 * s, c, 10.6 * s, 1.4 * s), colour),
        (stroke(c, 10.6 * s, c, 11.2 * s, 1.4 * s), colour),
        (circle(c, 13.4 * s, 0.9 * s), colour),
    ])


def information(size):
    c = size / 2.0
    return render(size, size, [
        (circle(c, c, size / 2.0 - 1), BLUE),
        (circle(c, 27, 5.5), WHITE),
        (stroke(c, 41, c, 70, 10), WHITE),
    ])


def warning(size):
    c = size / 2.0
    return render(size, size, [
        (circle(c, c, size / 2.0 - 1), ORANGE),
        (stroke(c, 22, c, 54, 10), WHITE),
        (circle(c, 68, 5.5), WHITE),
    ])


def close_glyph(size):
    return render(size, size, [
        (stroke(3, 3, size - 3, size - 3, 2), DARK),
        (stroke(size - 3, 3, 3, size - 3, 2), DARK),
    ])


def check_box(size, checked):
    layers = [(rounded_rect(0.5, 0.5, size - 0.5, size - 0.5, 3), GREY if not checked else BLUE),
              (rounded_rect(1.5, 1.5, size - 1.5, size - 1.5, 2), WHITE if not checked else BLUE)]
    if checked:
        layers += [(stroke(4.5, 9.5, 7.5, 12.5, 2), WHITE), (stroke(7.5, 12.5, 13.5, 5.5, 2), WHITE)]
    return render(size, size, layers)


def combo_arrow():
    return render(12, 8, [(stroke(1.5, 1.5, 6, 6, 2), DARK), (stroke(6, 6, 10.5, 1.5, 2), DARK)])


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    pictures = {
        "title_icon.png": logo(27),
        "title_exit.png": close_glyph(16),
        "warning_small_no_focus.png": question_mark(18, GREY),
        "warning_small_focus.png": question_mark(18, BLUE),
        "information.png": information(93),
        "warning.png": warning(93),
        "checked.png": check_box(18, True),
        "unchecked.png": check_box(18, False),
        "combo-arrow.png": combo_arrow(),
    }
    for name, image in pictures.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(png(image))
    with open(os.path.join(folder, "korvane.ico"), "wb") as out:
        out.write(ico(logo(128)))


if __name__ == "__main__":
    main()
