#!/usr/bin/python3
"""Draws the artwork of the GUI's sprite atlases.

Reads every sprite descriptor given, draws each frame with the painter of its descriptor and
writes one 8-bit RGBA PNG per atlas into the output folder. The frames' rectangles come from the
descriptors alone; the painters only fill them.

One look throughout: the palette and the type scale below, flat shapes anti-aliased by drawing at
SUPERSAMPLE times the size and reducing. Pieces that the GUI joins (the strip segments, the state
note's ends and middle, the progress stripe) are drawn pixel-exact so that they join without seams.

Before anything is written the generator checks that every frame lies inside its atlas and that
every text the GUI (or the artwork itself) puts on a frame has a contrast of at least 4.5 to 1
with every pixel of the frame under it; a failed check ends the build.

Usage: generate_atlases.py <output folder> <fonts folder> <descriptor>...
Runs at build time on Debian's /usr/bin/python3 with Pillow (python3-pil).
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

ATLAS_SIZES = {
    "kr_ui.png": (1024, 1024),
    "kr_hotkeys.png": (256, 128),
    "kr_test.png": (512, 256),
    "experiment-client-ui.png": (1024, 1024),
    "experiment-client-ui-usa.png": (1024, 1024),
}

SUPERSAMPLE = 4
MIN_CONTRAST = 4.5

# ---- Palette: every colour of the artwork.
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
INK = (23, 29, 40)            # panels, tracks, notes
INK_RAISED = (36, 44, 59)     # secondary buttons, key caps
INK_HOVER = (52, 62, 81)
OUTLINE = (86, 99, 122)
MUTED = (150, 160, 178)
ACCENT = (33, 99, 201)        # primary buttons, progress, clock
ACCENT_HOVER = (43, 110, 214)
ACCENT_PRESSED = (24, 78, 163)
ACCENT_LIGHT = (92, 156, 245)
DISABLED = (176, 183, 194)    # under the GUI's disabled caption colour
SUCCESS = (21, 120, 66)
WARNING = (232, 163, 23)
ERROR = (214, 59, 52)
INFO = ACCENT
GOLD = (247, 181, 0)

# The caption colours the GUI draws with.
CAPTION = WHITE
DISABLED_CAPTION = (0x2C, 0x33, 0x3E)

# ---- Type scale (pixel heights) and faces.
TYPE_TITLE = 30
TYPE_BODY = 18
TYPE_LABEL = 13
TYPE_KEY = 11
TYPE_SMALL = 9
FACES = {"black": "Roboto-Black.ttf", "bold": "Roboto-Bold.ttf", "regular": "Roboto-Regular.ttf",
         "light": "Roboto-Light.ttf"}

# ---- Texts the artwork holds, English and Russian.
OFFER_TEXTS = {
    "en": ("Renew for a week",
           "Your hourly tariff is running out. Change to the weekly tariff and play all week "
           "without counting the hours.",
           "Ctrl + F3 opens this offer while you play."),
    "ru": ("Продлить на неделю",
           "Ваш почасовой тариф заканчивается. Перейдите на недельный тариф и играйте всю "
           "неделю, не считая часов.",
           "Ctrl + F3 открывает это предложение во время игры."),
}
OFFER_TIP_TEXTS = {
    "en": ("Change to the weekly tariff", "Press Ctrl + F3 to see the offer"),
    "ru": ("Перейдите на недельный тариф", "Нажмите Ctrl + F3, чтобы открыть предложение"),
}


def fail(message):
    sys.exit("generate_atlases.py: " + message)


# ---- Contrast (WCAG relative luminance).

def luminance(rgb):
    def channel(value):
        value /= 255.0
        return value / 12.92 if value <= 0.03928 else ((value + 0.055) / 1.055) ** 2.4
    red, green, blue = (channel(c) for c in rgb[:3])
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(first, second):
    a, b = sorted((luminance(first), luminance(second)), reverse=True)
    return (a + 0.05) / (b + 0.05)


class Fonts:
    def __init__(self, folder):
        self.folder = folder
        self.cache = {}

    def get(self, face, size):
        key = (face, size)
        if key not in self.cache:
            self.cache[key] = ImageFont.truetype(os.path.join(self.folder, FACES[face]), size)
        return self.cache[key]


class Pen:
    """Draws one frame at SUPERSAMPLE times its size, in frame pixels."""

    def __init__(self, fonts, width, height, with_text=True):
        self.fonts = fonts
        self.with_text = with_text  # False paints the fill alone, for the contrast check
        self.hot_spot = None  # a pixel made fully opaque in the outline colour after reduction
        self.width = width
        self.height = height
        self.image = Image.new("RGBA", (width * SUPERSAMPLE, height * SUPERSAMPLE), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image)
        # Texts this frame carries: (colour, frame-pixel box) for the contrast check.
        self.texts = []

    @staticmethod
    def s(value):
        return int(round(value * SUPERSAMPLE))

    def box(self, x0, y0, x1, y1):
        return [self.s(x0), self.s(y0), self.s(x1) - 1, self.s(y1) - 1]

    def rounded(self, x0, y0, x1, y1, radius, fill, outline=None, width=0):
        self.draw.rounded_rectangle(self.box(x0, y0, x1, y1), self.s(radius), fill=rgba(fill),
                                    outline=rgba(outline) if outline else None, width=self.s(width))

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=None, width=0):
        self.draw.ellipse(self.box(x0, y0, x1, y1), fill=rgba(fill) if fill else None,
                          outline=rgba(outline) if outline else None, width=self.s(width))

    def polygon(self, points, fill):
        self.draw.polygon([(self.s(x), self.s(y)) for x, y in points], fill=rgba(fill))

    def line(self, points, colour, width):
        scaled = [(self.s(x), self.s(y)) for x, y in points]
        self.draw.line(scaled, fill=rgba(colour), width=self.s(width), joint="curve")
        for x, y in scaled:  # round caps
            r = self.s(width) / 2
            self.draw.ellipse([x - r, y - r, x + r, y + r], fill=rgba(colour))

    def arc(self, x0, y0, x1, y1, start, end, colour, width):
        self.draw.arc(self.box(x0, y0, x1, y1), start, end, fill=rgba(colour), width=self.s(width))

    def text_size(self, text, face, size):
        left, top, right, bottom = self.fonts.get(face, self.s(size)).getbbox(text)
        return (right - left) / SUPERSAMPLE, (bottom - top) / SUPERSAMPLE, left, top

    def text(self, text, cx, cy, face, size, colour, anchor="mm"):
        """Text anchored (by default its middle) at frame point (cx, cy); recorded for the check."""
        font = self.fonts.get(face, self.s(size))
        if self.with_text:
            self.draw.text((self.s(cx), self.s(cy)), text, font=font, fill=rgba(colour), anchor=anchor)
        left, top, right, bottom = self.draw.textbbox((self.s(cx), self.s(cy)), text, font=font, anchor=anchor)
        self.texts.append((colour, (left / SUPERSAMPLE, top / SUPERSAMPLE, right / SUPERSAMPLE,
                                    bottom / SUPERSAMPLE)))

    def wrapped(self, text, x, y, max_width, face, size, colour, line_gap=1.35):
        """Left-aligned paragraph; answers the y below it."""
        words, line, lines = text.split(), "", []
        for word in words:
            attempt = (line + " " + word).strip()
            if self.text_size(attempt, face, size)[0] > max_width and line:
                lines.append(line)
                line = word
            else:
                line = attempt
        if line:
            lines.append(line)
        for number, content in enumerate(lines):
            self.text(content, x, y + number * size * line_gap, face, size, colour, anchor="lt")
        return y + len(lines) * size * line_gap

    def finish(self):
        # A box filter: each pixel gets the covered share of its supersamples, without ringing.
        image = self.image.resize((self.width, self.height), Image.BOX)
        if self.hot_spot:
            image.putpixel(self.hot_spot, rgba(BLACK))
        return image


def rgba(colour, alpha=255):
    if colour is None:
        return None
    return tuple(colour[:3]) + ((colour[3],) if len(colour) > 3 else (alpha,))


def with_alpha(colour, alpha):
    return tuple(colour[:3]) + (alpha,)


# ---- Painters. Each takes (pen, index of the frame in its descriptor) and may declare the
# texts the GUI draws over the frame with pen.gui_text(colour, box).

def gui_text(pen, colour, box):
    pen.texts.append((colour, box))


def paint_button_frame(pen, fill, caption):
    pen.rounded(0.5, 0.5, pen.width - 0.5, pen.height - 0.5, 8, fill)
    gui_text(pen, caption, (10, 8, pen.width - 10, pen.height - 8))


def paint_button(pen, index):
    # button.txt: 0 primary (also pressed), 1 hovered, 2 secondary, 3 disabled secondary,
    # 4 disabled primary.
    fills = (ACCENT, ACCENT_HOVER, INK_RAISED, DISABLED, DISABLED)
    paint_button_frame(pen, fills[index], CAPTION if index < 3 else DISABLED_CAPTION)


def paint_button_ext(pen, index):
    # button-ext.txt: 0 normal, 1 hovered; caption 1 on the left part, caption 2 on the right.
    paint_button_frame(pen, (ACCENT, ACCENT_HOVER)[index], CAPTION)


def paint_draft_button(pen, index):
    # experiment-button.txt: 0 accept (and pressed), 1 hovered, 2 decline.
    paint_button_frame(pen, (ACCENT, ACCENT_HOVER, INK_RAISED)[index], CAPTION)


CURSOR_CLICK_POINT = (0, 0)


def paint_cursor(pen, index):
    # The GUI draws the frame with its top-left pixel at the click point: the arrow's point, made
    # a whole pixel so that the point is where the click lands.
    pen.hot_spot = CURSOR_CLICK_POINT
    arrow = [(0, 0), (0, 30), (7.5, 23.5), (12.5, 35), (17.5, 33), (12.5, 21.5), (22, 21.5)]
    outline = [(x * 1.0, y * 1.0) for x, y in arrow]
    pen.polygon([(x + 0.2, y + 0.2) for x, y in outline], BLACK)
    inner = [(1.3, 3.2), (1.3, 27), (7.9, 20.9), (13.2, 33.2), (16.0, 32.0), (11.0, 20.2), (18.8, 20.2)]
    pen.polygon(inner, WHITE)


def paint_loader(pen, index):
    # One arc turning a fifth of a turn per frame: five frames make a seamless loop.
    pad = 18
    pen.arc(pad, pad, pen.width - pad, pen.height - pad, 0, 360, with_alpha(WHITE, 40), 8)
    start = -90 + index * 72
    pen.arc(pad, pad, pen.width - pad, pen.height - pad, start, start + 100, ACCENT_LIGHT, 8)


def paint_logo(pen, index):
    pen.rounded(4, 6, 40, 42, 9, ACCENT)
    pen.polygon([(16, 15), (16, 33), (31, 24)], WHITE)
    pen.text("KORVANE", 52, 24, "black", TYPE_TITLE, WHITE, anchor="lm")


def paint_modal_backdrop(pen, index):
    # Stretched over the whole screen in black by both the loader and the modal messages; the
    # loader's black screen must be black, so the frame is opaque.
    pen.draw.rectangle([0, 0, pen.image.width, pen.image.height], fill=(0, 0, 0, 255))


def badge_disk(pen, fill):
    pen.ellipse(1, 1, pen.width - 1, pen.height - 1, fill=fill)


def paint_message_icon(pen, index):
    # Frame n is the modal icon number n + 1 of the screens; each picture says what every screen
    # that shows that number is about.
    w, h = pen.width, pen.height
    c = w / 2
    if index == 0:  # 1, attention: unknown and server errors, the service's questions
        badge_disk(pen, ERROR)
        pen.line([(c, 22), (c, 58)], WHITE, 11)
        pen.ellipse(c - 7, 66, c + 7, 80, fill=WHITE)
    elif index == 1:  # 2, warning: another client, too frequent connections, the game crashed
        pen.polygon([(c, 6), (w - 4, h - 10), (4, h - 10)], WARNING)
        pen.line([(c, 34), (c, 60)], INK, 9)
        pen.ellipse(c - 5.5, 68, c + 5.5, 79, fill=INK)
    elif index == 2:  # 3, connection problem: network, session and service failures
        badge_disk(pen, INK_RAISED)
        for radius in (40, 28, 16):  # the signal's waves
            pen.arc(c - radius, c + 16 - radius, c + radius, c + 16 + radius, 225, 315, WHITE, 8)
        pen.ellipse(c - 6, c + 10, c + 6, c + 22, fill=WHITE)
        pen.line([(c - 28, c + 28), (c + 28, c - 28)], ERROR, 8)  # struck through
    elif index == 3:  # 4, information: demo and trial ends, time and subscription notices, devices
        badge_disk(pen, INFO)
        pen.ellipse(c - 6, 22, c + 6, 34, fill=WHITE)
        pen.line([(c, 44), (c, 74)], WHITE, 11)
    elif index == 4:  # 5, update needed: an arrow down onto a tray
        badge_disk(pen, SUCCESS)
        pen.line([(c, 20), (c, 56)], WHITE, 10)
        pen.polygon([(c - 18, 48), (c + 18, 48), (c, 66)], WHITE)
        pen.line([(c - 24, 66), (c - 24, 76), (c + 24, 76), (c + 24, 66)], WHITE, 7)
    elif index == 5:  # 6, waiting: an hourglass
        badge_disk(pen, INK_RAISED)
        pen.polygon([(c - 20, 22), (c + 20, 22), (c + 3, c), (c + 20, h - 22), (c - 20, h - 22), (c - 3, c)],
                    WHITE)
        pen.polygon([(c - 12, 30), (c + 12, 30), (c, c - 4)], ACCENT_LIGHT)
        pen.polygon([(c, c + 8), (c + 14, h - 27), (c - 14, h - 27)], ACCENT_LIGHT)
    else:  # 7, time: a clock
        badge_disk(pen, WARNING)
        pen.ellipse(14, 14, w - 14, h - 14, fill=WHITE)
        pen.line([(c, c), (c, 26)], INK, 7)
        pen.line([(c, c), (c + 18, c + 10)], INK, 7)


def paint_note(pen, index):
    # Strip segments overlap by 5 rows and are stacked: square, opaque, with the accent bar running
    # through, so stacked segments read as one strip.
    pen.draw.rectangle([0, 0, pen.image.width, pen.image.height], fill=rgba(INK))
    pen.draw.rectangle([0, 0, pen.s(4) - 1, pen.image.height], fill=rgba(ACCENT_LIGHT))
    gui_text(pen, CAPTION, (16, 4, pen.width - 4, pen.height - 4))


STRIPE_PERIOD = 25  # divides the stripe frame's 375 pixels


def paint_progress(pen, index):
    if index == 0:
        pen.rounded(0.5, 0.5, pen.width - 0.5, pen.height - 0.5, 6, INK, outline=OUTLINE, width=1)
        gui_text(pen, CAPTION, (pen.width / 2 - 30, 4, pen.width / 2 + 30, pen.height - 4))
    else:
        # The stripe, drawn pixel-exact: diagonal bands whose period divides the frame width, so the
        # scrolled stripe wraps without a seam.
        period = STRIPE_PERIOD
        for y in range(pen.height):
            for x in range(pen.width):
                band = ((x + y) % period) < period // 2
                colour = ACCENT if band else ACCENT_PRESSED
                pen.draw.rectangle([pen.s(x), pen.s(y), pen.s(x + 1) - 1, pen.s(y + 1) - 1], fill=rgba(colour))
        gui_text(pen, CAPTION, (0, 0, pen.width, pen.height))


def paint_star(pen, index):
    c, outer, inner = pen.width / 2, pen.width / 2 - 1, pen.width / 2 * 0.42
    points = []
    for n in range(10):
        radius = outer if n % 2 == 0 else inner
        angle = math.radians(-90 + n * 36)
        points.append((c + radius * math.cos(angle), c + 1.5 + radius * math.sin(angle)))
    pen.polygon(points, GOLD)


def paint_circle(pen, index):
    pen.ellipse(1, 1, pen.width - 1, pen.height - 1, outline=WHITE, width=4)


def paint_exclamation(pen, index):
    badge_disk(pen, WARNING)
    c = pen.width / 2
    pen.line([(c, 6.5), (c, 15.5)], INK, 3.4)
    pen.ellipse(c - 2, 18.5, c + 2, 22.5, fill=INK)


def key_cap(pen, x0, y0, x1, y1, label, size, face="bold"):
    pen.rounded(x0, y0, x1, y1, 4, INK_RAISED, outline=MUTED, width=1)
    pen.rounded(x0 + 1, y1 - 3, x1 - 1, y1 - 1, 2, with_alpha(BLACK, 90))
    pen.text(label, (x0 + x1) / 2, (y0 + y1) / 2 - 1, face, size, WHITE)


def paint_keyboard(pen, index):
    # A keyboard: rows of keys, the WASD cluster in the accent colour.
    pen.rounded(8, 6, pen.width - 8, pen.height - 6, 7, INK_RAISED, outline=MUTED, width=1.5)
    key, gap = 10, 2.6
    for row in range(3):
        x = 16 + row * 4
        y = 12 + row * (key + gap)
        while x + key <= pen.width - 16:
            accent = (row == 0 and 30 <= x < 42) or (row == 1 and 18 <= x < 55)
            pen.rounded(x, y, x + key, y + key, 2, ACCENT_LIGHT if accent else MUTED)
            x += key + gap
    pen.rounded(44, 12 + 3 * (key + gap), pen.width - 44, 12 + 3 * (key + gap) + key, 2, MUTED)


def paint_mouse(pen, index):
    c = pen.width / 2
    pen.rounded(c - 16, 4, c + 16, pen.height - 4, 16, INK_RAISED, outline=MUTED, width=1.5)
    pen.line([(c, 5), (c, 24)], MUTED, 1.5)
    pen.line([(c - 15, 24), (c + 15, 24)], MUTED, 1.5)
    pen.rounded(c - 2.5, 10, c + 2.5, 19, 2.5, ACCENT_LIGHT)
    for direction in (-1, 1):  # motion marks beside the mouse
        for step in range(3):
            x = c + direction * (26 + step * 9)
            pen.line([(x, pen.height / 2 - 6), (x + direction * 5, pen.height / 2), (x, pen.height / 2 + 6)],
                     with_alpha(WHITE, 220 - step * 60), 2)


def paint_state_note(pen, index):
    # Drawn pixel-exact by paint_state_note_strip; frames 1 to 3 are parts of frame 0.
    pass


def state_note_pixels(width, height):
    """The whole state note: rounded 3-pixel ends, every middle column the same, opaque."""
    image = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    end = 3
    big = Image.new("RGBA", (end * 2 * SUPERSAMPLE, height * SUPERSAMPLE), (0, 0, 0, 0))
    ImageDraw.Draw(big).rounded_rectangle([0, 0, big.width - 1, big.height - 1], end * SUPERSAMPLE, fill=rgba(INK))
    cap = big.resize((end * 2, height), Image.LANCZOS)
    image.paste(cap.crop((0, 0, end, height)), (0, 0))
    image.paste(cap.crop((end, 0, end * 2, height)), (width - end, 0))
    ImageDraw.Draw(image).rectangle([end, 0, width - end - 1, height - 1], fill=rgba(INK))
    return image


def paint_state_icon(pen, index):
    c = pen.width / 2
    if index == 1:  # network quality: signal bars, the last ones faint
        for bar in range(4):
            x = 4 + bar * 4.6
            top = pen.height - 5 - (bar + 1) * 4
            pen.rounded(x, top, x + 3.4, pen.height - 4, 1, WARNING if bar < 2 else with_alpha(MUTED, 150))
    elif index == 0:  # performance: a gauge with its needle low
        pen.arc(3, 4, pen.width - 3, pen.height + 6, 180, 360, WARNING, 2.6)
        pen.line([(c, pen.height - 6), (c - 6, pen.height - 13)], WHITE, 2.2)
        pen.ellipse(c - 2, pen.height - 8, c + 2, pen.height - 4, fill=WHITE)
    else:  # a general notice
        badge_disk(pen, WARNING)
        pen.line([(c, 6), (c, 14)], INK, 3)
        pen.ellipse(c - 1.8, 16.5, c + 1.8, 20.1, fill=INK)


def paint_time(pen, index):
    if index == 0:  # the clock face the badge wipes away minute by minute
        badge_disk(pen, ACCENT)
        gui_text(pen, CAPTION, (pen.width / 2 - 9, pen.height / 2 - 8, pen.width / 2 + 9, pen.height / 2 + 8))
    else:  # a small clock
        pen.ellipse(1, 1, pen.width - 1, pen.height - 1, outline=WHITE, width=1.6)
        c = pen.width / 2
        pen.line([(c, c), (c, 4.5)], WHITE, 1.6)
        pen.line([(c, c), (c + 4, c + 2)], WHITE, 1.6)


def paint_time_background(pen, index):
    badge_disk(pen, INK)
    pen.ellipse(3.5, 3.5, pen.width - 3.5, pen.height - 3.5, outline=with_alpha(OUTLINE, 255), width=1.5)
    gui_text(pen, CAPTION, (pen.width / 2 - 9, pen.height / 2 - 8, pen.width / 2 + 9, pen.height / 2 + 8))


def paint_tip_picture(pen, index):
    w, h = pen.width, pen.height
    c = w / 2
    if index == 0:  # an Ethernet plug on its cable
        pen.rounded(c - 13, 4, c + 13, 26, 3, WHITE)
        for pin in range(4):
            pen.rounded(c - 9 + pin * 5, 7, c - 6 + pin * 5, 13, 1, ACCENT)
        pen.rounded(c - 7, 26, c + 7, 33, 2, MUTED)
        pen.line([(c, 33), (c, h - 2)], WHITE, 5)
    elif index == 1:  # Wi-Fi arcs marked 5 GHz
        for radius in (24, 16, 8):
            pen.arc(c - radius, 28 - radius, c + radius, 28 + radius, 225, 315, WHITE, 4)
        pen.ellipse(c - 3, 24, c + 3, 30, fill=WHITE)
        pen.text("5 GHz", c, h - 4, "bold", TYPE_SMALL, WHITE, anchor="mb")
    elif index == 2:  # a speed gauge with its needle high
        pen.arc(3, 5, w - 3, h + 14, 180, 360, WHITE, 5)
        pen.arc(3, 5, w - 3, h + 14, 300, 360, ACCENT_LIGHT, 5)
        pen.line([(c, h - 12), (c + 15, h - 32)], WHITE, 4)
        pen.ellipse(c - 5, h - 17, c + 5, h - 7, fill=WHITE)
    elif index == 3:  # a download arrow crossed out
        pen.line([(c, 4), (c, 32)], WHITE, 6)
        pen.polygon([(c - 14, 24), (c + 14, 24), (c, 40)], WHITE)
        pen.line([(4, h - 6), (w - 4, h - 6)], WHITE, 5)
        pen.line([(4, 6), (w - 4, h - 14)], ERROR, 4)
    else:  # the hot keys the tips name
        if index == 4:
            key_cap(pen, 38, 4, 89, 45, "F1", 20)
        else:
            key_cap(pen, 1, 4, 58, 45, "Ctrl", 16)
            pen.text("+", 63.5, 24, "bold", 20, WHITE)
            key_cap(pen, 70, 4, 126, 45, "F2", 20)


KEYBOARD_HOTKEYS = ("Enter", "Esc", "F1", "F2", "Space")
GAMEPAD_BUTTONS = (("A", SUCCESS), ("B", ERROR), ("X", ACCENT), ("Y", (138, 96, 0)))


def paint_hotkey_keyboard(pen, index):
    label = KEYBOARD_HOTKEYS[index]
    key_cap(pen, 0.5, 0.5, pen.width - 0.5, pen.height - 0.5, label,
            TYPE_KEY if len(label) <= 3 else TYPE_SMALL)


def paint_hotkey_gamepad(pen, index):
    letter, colour = GAMEPAD_BUTTONS[index]
    pen.ellipse(0.5, 0.5, pen.width - 0.5, pen.height - 0.5, fill=colour)
    pen.text(letter, pen.width / 2, pen.height / 2, "black", 15, WHITE)


def paint_speedtest(pen, index):
    w, h = pen.width, pen.height
    c = w / 2
    if index == 0:  # the client: a monitor whose dark screen carries the ping
        pen.rounded(2, 2, w - 2, 130, 8, INK_RAISED, outline=MUTED, width=2)
        pen.rounded(10, 10, w - 10, 122, 4, INK)
        pen.polygon([(c - 18, 130), (c + 18, 130), (c + 26, 156), (c - 26, 156)], MUTED)
        pen.rounded(c - 50, 154, c + 50, 162, 3, MUTED)
        # Ping caption (bold 13) and value (black 21), centred on the screen.
        gui_text(pen, CAPTION, (c - 60, 49, c + 60, 106))
    elif index == 1:  # the player: a keyboard and mouse on the desk
        pen.rounded(4, 58, w - 28, 86, 5, INK_RAISED, outline=MUTED, width=1.5)
        for row in range(3):
            for key in range(6):
                x = 9 + key * 9.5
                pen.rounded(x, 62 + row * 7.5, x + 7, 67.5 + row * 7.5, 1, MUTED)
        pen.rounded(w - 22, 56, w - 4, 86, 9, INK_RAISED, outline=MUTED, width=1.5)
        pen.line([(w - 13, 57), (w - 13, 68)], MUTED, 1.2)
    elif index in (2, 3):  # verdicts, tinted by the GUI: a cross (bad) or a check (good)
        pen.ellipse(3, 3, w - 3, h - 3, outline=WHITE, width=6)
        if index == 2:
            pen.line([(c - 14, c - 14), (c + 14, c + 14)], WHITE, 7)
            pen.line([(c - 14, c + 14), (c + 14, c - 14)], WHITE, 7)
        else:
            pen.line([(c - 16, c + 1), (c - 5, c + 12), (c + 16, c - 10)], WHITE, 7)
    elif index == 4:  # the server: a rack of units with their lights
        pen.rounded(4, 2, w - 4, h - 2, 6, INK_RAISED, outline=MUTED, width=2)
        for unit in range(6):
            y = 12 + unit * 34
            pen.rounded(12, y, w - 12, y + 26, 3, INK)
            pen.ellipse(18, y + 10, 24, y + 16, fill=SUCCESS)
            for slot in range(3):
                pen.rounded(34 + slot * 14, y + 11, 44 + slot * 14, y + 15, 1, MUTED)
    elif index == 5:  # arrow head to the client (left)
        pen.polygon([(0.5, h / 2), (w - 1, 1), (w - 7, h / 2), (w - 1, h - 1)], WHITE)
    elif index == 6:  # arrow head to the server (right)
        pen.polygon([(w - 0.5, h / 2), (1, 1), (7, h / 2), (1, h - 1)], WHITE)
    else:  # the loss marker, tinted by the GUI: a pin pointing down at the lost packets
        pen.ellipse(1, 1, w - 1, w - 1, fill=WHITE)
        pen.polygon([(2, w / 2 + 2), (w - 2, w / 2 + 2), (w / 2, h - 0.5)], WHITE)


def offer_language(descriptor, index):
    if descriptor == "experiment-info-usa.txt":
        return "en"
    if descriptor in ("experiment-info.txt", "experiment-tip.txt"):
        return "ru" if index == 0 else "en"
    return "en"


def paint_offer(pen, index, descriptor):
    title, body, hint = OFFER_TEXTS[offer_language(descriptor, index)]
    w, h = pen.width, pen.height
    pen.rounded(0.5, 0.5, w - 0.5, h - 0.5, 14, INK, outline=OUTLINE, width=1.5)
    # A calendar week, the subject of the offer.
    pen.rounded(w / 2 - 70, 44, w / 2 + 70, 174, 10, INK_RAISED)
    pen.rounded(w / 2 - 70, 44, w / 2 + 70, 76, 10, ACCENT)
    pen.draw.rectangle(pen.box(w / 2 - 70, 64, w / 2 + 70, 76), fill=rgba(ACCENT))
    pen.text("7", w / 2, 128, "black", 54, WHITE)
    pen.text(title, w / 2, 230, "black", TYPE_TITLE, WHITE)
    y = pen.wrapped(body, 40, 270, w - 80, "regular", TYPE_BODY, WHITE)
    pen.wrapped(hint, 40, y + 20, w - 80, "light", TYPE_LABEL + 2, MUTED)
    # The GUI's two buttons sit at (33, 486) and (238, 486); their captions are checked with them.


def paint_offer_tip(pen, index, descriptor):
    title, line = OFFER_TIP_TEXTS[offer_language(descriptor, index)]
    w, h = pen.width, pen.height
    pen.rounded(0.5, 0.5, w - 0.5, h + 12, 12, INK, outline=OUTLINE, width=1.5)
    key_cap(pen, 22, 20, 82, 64, "Ctrl", 15)
    pen.text("+", 92, 42, "bold", 20, WHITE)
    key_cap(pen, 102, 20, 152, 64, "F3", 17)
    pen.text(title, 176, 30, "bold", TYPE_BODY + 2, WHITE, anchor="lm")
    pen.text(line, 176, 58, "regular", TYPE_BODY - 2, MUTED, anchor="lm")


def paint_rating_background(pen, index):
    # The questionnaire's backdrop, drawn at its own size, centred at the top of a black screen:
    # a dark panel with a faint accent glow that fades into black at its sides and bottom, so
    # that it has no visible edge. Opaque, as the screen under it is.
    w, h = pen.width, pen.height
    for y in range(h):
        shade = 1.0 - y / h
        colour = tuple(int(channel * shade) for channel in INK[:3])
        pen.draw.rectangle(pen.box(0, y, w, y + 1), fill=rgba(colour))
    glow = Image.new("RGBA", pen.image.size, (0, 0, 0, 0))
    ImageDraw.Draw(glow).ellipse(pen.box(w / 2 - 200, -160, w / 2 + 200, 110), fill=with_alpha(ACCENT, 36))
    pen.image.alpha_composite(glow)
    fade = 96
    sides = Image.new("L", (pen.image.width, 1), 255)
    for x in range(pen.s(fade)):
        level = int(255 * x / pen.s(fade))
        sides.putpixel((x, 0), level)
        sides.putpixel((pen.image.width - 1 - x, 0), level)
    black = Image.new("RGBA", pen.image.size, (0, 0, 0, 255))
    pen.image.paste(Image.composite(pen.image, black, sides.resize(pen.image.size)), (0, 0))
    pen.draw = ImageDraw.Draw(pen.image)
    # The GUI's white texts: the title, the subtitle and the three questions beside their controls.
    gui_text(pen, WHITE, (w / 2 - 220, 140, w / 2 + 220, 250))
    gui_text(pen, WHITE, (fade, 270, w - fade, 440))


def paint_special_key(pen, index):
    # The virtual keyboard's special keys: 0 language, 1 shift, 2 shift with caps lock, 3 Enter,
    # 4 Backspace.
    w, h = pen.width, pen.height
    pen.rounded(1, 1, w - 1, h - 1, 6, INK_RAISED, outline=MUTED, width=1)
    c = w / 2
    if index == 0:  # a globe
        pen.ellipse(c - 13, c - 13, c + 13, c + 13, outline=WHITE, width=2)
        pen.ellipse(c - 6, c - 13, c + 6, c + 13, outline=WHITE, width=2)
        pen.line([(c - 13, c), (c + 13, c)], WHITE, 2)
    elif index in (1, 2):  # an upward arrow, filled and underlined while caps lock is on
        arrow = [(c, 10), (c + 13, 24), (c + 6, 24), (c + 6, 34), (c - 6, 34), (c - 6, 24), (c - 13, 24)]
        pen.polygon(arrow, ACCENT_LIGHT if index == 2 else WHITE)
        if index == 2:
            pen.rounded(c - 8, 37, c + 8, 40, 1, ACCENT_LIGHT)
    elif index == 3:  # the return arrow
        pen.line([(c + 12, 12), (c + 12, 28), (c - 8, 28)], WHITE, 3)
        pen.polygon([(c - 16, 28), (c - 7, 20), (c - 7, 36)], WHITE)
    else:  # a key with a cross, pointing left
        pen.polygon([(8, c), (17, 13), (40, 13), (40, 35), (17, 35)], WHITE)
        pen.line([(22, 19), (32, 29)], INK_RAISED, 3)
        pen.line([(32, 19), (22, 29)], INK_RAISED, 3)


PAINTERS = {
    "button.txt": paint_button,
    "button-ext.txt": paint_button_ext,
    "circle.txt": paint_circle,
    "cursor.txt": paint_cursor,
    "exclamation-mark.txt": paint_exclamation,
    "keyboard.txt": paint_keyboard,
    "mouse.txt": paint_mouse,
    "loader.txt": paint_loader,
    "logo.txt": paint_logo,
    "modal_bg.txt": paint_modal_backdrop,
    "msgicon.txt": paint_message_icon,
    "note.txt": paint_note,
    "progress-bar.txt": paint_progress,
    "star.txt": paint_star,
    "state-icons.txt": paint_state_icon,
    "state-note.txt": paint_state_note,
    "time.txt": paint_time,
    "time_bg.txt": paint_time_background,
    "tips-and-tricks.txt": paint_tip_picture,
    "rate_bg.txt": paint_rating_background,
    "keys.txt": paint_special_key,
    "hotkeys-icons-gp.txt": paint_hotkey_gamepad,
    "hotkeys-icons-kb.txt": paint_hotkey_keyboard,
    "speedtest.txt": paint_speedtest,
    "experiment-button.txt": paint_draft_button,
    "experiment-info.txt": lambda pen, index: paint_offer(pen, index, "experiment-info.txt"),
    "experiment-info-usa.txt": lambda pen, index: paint_offer(pen, index, "experiment-info-usa.txt"),
    "experiment-tip.txt": lambda pen, index: paint_offer_tip(pen, index, "experiment-tip.txt"),
}

# Descriptors whose frames are pieces of one picture, painted together pixel-exact.
PIECEWISE = {"state-note.txt"}


def read_descriptor(path):
    with open(path, "rb") as file:
        lines = [line for line in file.read().decode("ascii").replace("\r", "\n").split("\n") if line]
    frames = [tuple(int(number, 0) for number in line.split()[:4]) for line in lines[2:]]
    return lines[0], frames


def check_inside(name, frame, atlas, size):
    x, y, w, h = frame
    if x < 0 or y < 0 or w <= 0 or h <= 0 or x + w > size[0] or y + h > size[1]:
        fail("%s: frame %s lies outside %s" % (name, frame, atlas))


def check_contrast(name, index, image, texts):
    """Every text box's colour against every pixel of the frame under it (composited on black)."""
    for colour, (left, top, right, bottom) in texts:
        worst = None
        for y in range(max(0, int(top)), min(image.height, int(math.ceil(bottom)))):
            for x in range(max(0, int(left)), min(image.width, int(math.ceil(right)))):
                red, green, blue, alpha = image.getpixel((x, y))
                under = tuple(channel * alpha // 255 for channel in (red, green, blue))
                if colour[:3] == under:  # a pixel of the text itself
                    continue
                ratio = contrast(colour, under)
                worst = ratio if worst is None else min(worst, ratio)
        if worst is None:
            fail("%s frame %d: no pixels under its text box" % (name, index))
        if worst < MIN_CONTRAST:
            fail("%s frame %d: text colour %s has a contrast of %.2f:1 with its fill (at least %.1f:1 needed)"
                 % (name, index, colour, worst, MIN_CONTRAST))


def check_cursor(image):
    x, y = CURSOR_CLICK_POINT
    if image.getpixel((x, y))[3] != 255:
        fail("cursor.txt: the click point (%d, %d) is not the opaque point of the arrow" % (x, y))
    for other_y in range(image.height):
        for other_x in range(image.width):
            if (other_x < x or other_y < y) and image.getpixel((other_x, other_y))[3] > 0:
                fail("cursor.txt: the arrow reaches beyond its point at (%d, %d)" % (other_x, other_y))


def columns(image, first, end):
    return [[image.getpixel((x, y)) for y in range(image.height)] for x in range(first, end)]


def check_seamless(name, index, image):
    """Pieces the GUI repeats must join without a visible border."""
    if name == "note.txt":
        # Stacked segments overlap by 5 rows: every row must be the same.
        rows = {tuple(image.getpixel((x, y)) for x in range(image.width)) for y in range(image.height)}
        if len(rows) != 1:
            fail("note.txt: the rows differ, so stacked segments show seams")
    elif name == "progress-bar.txt" and index == 1:
        # The stripe scrolls and wraps: it must repeat with its period, across the wrap too.
        for x in range(image.width):
            if columns(image, x, x + 1) != columns(image, (x + STRIPE_PERIOD) % image.width,
                                                   (x + STRIPE_PERIOD) % image.width + 1):
                fail("progress-bar.txt: the stripe does not repeat every %d pixels" % STRIPE_PERIOD)
    elif name == "state-note.txt":
        # The middle piece is repeated between the ends: every middle column must be the same.
        middle = columns(image, 3, image.width - 3)
        if any(column != middle[0] for column in middle):
            fail("state-note.txt: the middle columns differ, so the repeated piece shows seams")


def paint_frame(fonts, name, index, frame, with_text=True):
    """The frame's pixels and the texts on it: its own and those the GUI draws over it."""
    pen = Pen(fonts, frame[2], frame[3], with_text)
    PAINTERS[name](pen, index)
    return pen.finish(), pen.texts


def main(arguments):
    if len(arguments) < 3:
        sys.exit(__doc__)
    output, fonts_folder, descriptors = arguments[0], arguments[1], arguments[2:]
    fonts = Fonts(fonts_folder)
    atlases = {name: Image.new("RGBA", size, (0, 0, 0, 0)) for name, size in ATLAS_SIZES.items()}
    for path in sorted(descriptors):
        name = os.path.basename(path)
        atlas, frames = read_descriptor(path)
        if atlas not in atlases:
            fail("%s names the unknown atlas %s" % (name, atlas))
        if name not in PAINTERS:
            fail("%s has no painter" % name)
        for frame in frames:
            check_inside(name, frame, atlas, ATLAS_SIZES[atlas])
        if name in PIECEWISE:
            x, y, w, h = frames[0]
            note = state_note_pixels(w, h)
            atlases[atlas].paste(note, (x, y))
            check_contrast(name, 0, note, [(CAPTION, (3, 4, w - 3, h - 4))])
            check_seamless(name, 0, note)
            continue
        for index, frame in enumerate(frames):
            fill, texts = paint_frame(fonts, name, index, frame, with_text=False)
            check_contrast(name, index, fill, texts)
            image, _ = paint_frame(fonts, name, index, frame)
            check_seamless(name, index, image)
            if name == "cursor.txt":
                check_cursor(image)
            atlases[atlas].paste(image, frame[:2])
    os.makedirs(output, exist_ok=True)
    for name, image in atlases.items():
        image.save(os.path.join(output, name), optimize=False, compress_level=6)


if __name__ == "__main__":
    main(sys.argv[1:])
