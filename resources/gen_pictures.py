#!/usr/bin/env python3
"""Draws every picture of the program (skins, button pictures, icons) and writes them
with a resource script and a header of their ids and places:

    gen_pictures.py OUT_DIR

The layout of the main window lives here only: the header it writes (pictures.h) gives
the program the same places the pictures were drawn for. Shapes are drawn four times
larger and scaled down, so edges are smooth; every button is drawn on the flat colour
it sits on, so the program copies it without any transparency.

Every picture is drawn at each scale of SCALES (percent) for screens of higher DPI: the
shapes are drawn again at that size, not enlarged, so edges stay sharp. A picture's id at
a scale is its 100% id plus 10000 for each step of SCALES; lengths are scaled to the
nearest pixel, halves up, as the program scales the places it puts them at.
"""
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

SS = 4  # supersampling factor
SCALES = (100, 125, 150, 200)
P = 100  # the scale being drawn, in percent


def n(v):
    """A whole length of the 100% layout at the scale being drawn."""
    return (v * P + 50) // 100


def k(v):
    """A drawing coordinate at the scale being drawn (exactly the 100% value at 100%)."""
    return v if P == 100 else v * P / 100

# Colours.
HEADER = (31, 42, 56)
HEADER_HOVER = (52, 68, 90)
HEADER_DOWN = (20, 29, 40)
BODY = (238, 241, 245)
BORDER = (164, 176, 192)
LCD = (18, 26, 36)
LCD_EDGE = (43, 58, 77)
ACCENT = (47, 128, 237)
ACCENT_DARK = (28, 95, 191)
TEXT = (31, 42, 56)
GLYPH = (201, 211, 223)
GLYPH_OFF = (91, 104, 120)
WHITE = (250, 251, 252)  # never pure white: that is the docked strip's transparent colour
RED = (229, 57, 53)
SKIN_KEY = (0, 255, 0)         # transparent colour of the main skin
NOTIFIER_KEY = (255, 0, 255)   # transparent colour of the popup notifier
DOCK_KEY = (255, 255, 255)     # transparent colour of the docked strip

# The main window, in pixels of the skin.
SKIN_W, SKIN_H = 540, 204
HEADER_H = 36
LAYOUT = {
    # top row, right-aligned along the top edge
    "HIDE": (506, 7, 22, 22),
    "TOPMOST": (480, 7, 22, 22),
    "STICK": (454, 7, 22, 22),
    "CLOSEAD": (428, 7, 22, 22),
    "ADSTRIP": (226, 8, 196, 20),
    # the display panel and what sits on it
    "LCD": (14, 46, 316, 94),
    "DURATION": (24, 50, 204, 48),
    "RECORD": (242, 58, 32, 32),
    "PAUSE": (284, 58, 32, 32),
    "MICICON": (26, 101, 16, 16),
    "MICLEVEL": (48, 103, 268, 12),
    "SPKICON": (26, 119, 16, 16),
    "SPKLEVEL": (48, 121, 268, 12),
    # below the panel
    "STATUS": (16, 148, 310, 18),
    "ADLABEL": (16, 176, 220, 16),
    # the right-hand column
    "HISTORY": (344, 46, 182, 44),
    "OPTIONS": (344, 98, 182, 44),
    "HELP": (344, 150, 182, 44),
}
NOTIFIER_W, NOTIFIER_H = 240, 116
DOCK_H = 45
# The history window: the tree's row and selection colours, its pictures' sizes.
TREE_BACK = WHITE
TREE_SEL = (221, 234, 252)
TREE_SEL_EDGE = (120, 170, 240)
INCOMING = (46, 160, 67)
OUTGOING = ACCENT
SEEN = (150, 160, 172)

# The docked strip: places on its middle piece (426 wide, centred on the strip).
DOCK_LAYOUT = {
    "RECORD": (11, 7, 32, 32),
    "PAUSE": (53, 7, 32, 32),
    "MICICON": (93, 6, 16, 16),
    "MICLEVEL": (113, 8, 96, 12),
    "SPKICON": (93, 23, 16, 16),
    "SPKLEVEL": (113, 25, 96, 12),
    "DURATION": (212, 5, 102, 35),
    "HISTORY": (318, 5, 32, 34),
    "OPTIONS": (352, 5, 32, 34),
    "HELP": (386, 5, 32, 34),
}

STATES = ("NORMAL", "HOVER", "PRESSED", "DISABLED")


def font(size, bold=True):
    names = ["DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"]
    for d in ("/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu"):
        for n in names:
            p = os.path.join(d, n)
            if os.path.exists(p):
                return ImageFont.truetype(p, size)
    return ImageFont.load_default()


class Canvas:
    """A supersampled RGBA layer drawn in picture coordinates."""

    def __init__(self, w, h):
        self.w, self.h = n(w), n(h)
        self.img = Image.new("RGBA", (self.w * SS, self.h * SS), (0, 0, 0, 0))
        self.d = ImageDraw.Draw(self.img)

    def s(self, *v):
        return [k(x) * SS for x in v]

    def wd(self, width):
        """A stroke width in supersampled pixels."""
        return int(k(width) * SS)

    def rrect(self, box, r, fill=None, outline=None, width=1):
        self.d.rounded_rectangle(self.s(*box), radius=k(r) * SS, fill=fill, outline=outline, width=self.wd(width))

    def ellipse(self, box, fill=None, outline=None, width=1):
        self.d.ellipse(self.s(*box), fill=fill, outline=outline, width=self.wd(width))

    def line(self, pts, fill, width=1):
        self.d.line([k(x) * SS for p in pts for x in p], fill=fill, width=self.wd(width), joint="curve")

    def polygon(self, pts, fill):
        self.d.polygon([k(x) * SS for p in pts for x in p], fill=fill)

    def text(self, xy, s, size, fill, anchor="la"):
        self.d.text(self.s(*xy), s, font=font(int(k(size) * SS)), fill=fill, anchor=anchor)

    def over(self, base, at=(0, 0)):
        """Scales down and lays the layer over an RGB picture."""
        small = self.img.resize((self.w, self.h), Image.LANCZOS)
        base.paste(small, at, small)
        return base


def flat(w, h, colour):
    return Image.new("RGB", (n(w), n(h)), colour)


# ---- glyphs, drawn in a box (x, y, size) ----------------------------------------------

def glyph_hide(c, x, y, s, col):
    c.line([(x + s * 0.28, y + s * 0.62), (x + s * 0.72, y + s * 0.62)], col, 2)


def glyph_stick(c, x, y, s, col):
    c.rrect((x + s * 0.25, y + s * 0.22, x + s * 0.75, y + s * 0.56), 1.5, outline=col, width=1.5)
    c.rrect((x + s * 0.25, y + s * 0.64, x + s * 0.75, y + s * 0.78), 1, fill=col)


def glyph_close(c, x, y, s, col):
    a, b = s * 0.32, s * 0.68
    c.line([(x + a, y + a), (x + b, y + b)], col, 1.8)
    c.line([(x + b, y + a), (x + a, y + b)], col, 1.8)


def glyph_pin(c, x, y, s, col, pinned):
    if pinned:  # upright, pressed in
        c.rrect((x + s * 0.36, y + s * 0.2, x + s * 0.64, y + s * 0.5), 1.5, fill=col)
        c.line([(x + s * 0.26, y + s * 0.52), (x + s * 0.74, y + s * 0.52)], col, 2)
        c.line([(x + s * 0.5, y + s * 0.52), (x + s * 0.5, y + s * 0.82)], col, 1.5)
    else:  # leaning, loose
        c.polygon([(x + s * 0.48, y + s * 0.18), (x + s * 0.78, y + s * 0.48), (x + s * 0.62, y + s * 0.56),
                   (x + s * 0.40, y + s * 0.34)], col)
        c.line([(x + s * 0.34, y + s * 0.42), (x + s * 0.66, y + s * 0.70)], col, 2)
        c.line([(x + s * 0.50, y + s * 0.56), (x + s * 0.26, y + s * 0.80)], col, 1.5)


def glyph_clock(c, x, y, s, col):
    c.ellipse((x + s * 0.12, y + s * 0.12, x + s * 0.88, y + s * 0.88), outline=col, width=2)
    c.line([(x + s * 0.5, y + s * 0.28), (x + s * 0.5, y + s * 0.52), (x + s * 0.68, y + s * 0.62)], col, 2)


def glyph_gear(c, x, y, s, col, bg):
    import math
    cx, cy, r1, r2 = x + s / 2, y + s / 2, s * 0.30, s * 0.42
    for i in range(8):
        a = i * math.pi / 4
        pts = []
        for da, r in ((-0.22, r1), (-0.14, r2), (0.14, r2), (0.22, r1)):
            pts.append((cx + r * math.cos(a + da), cy + r * math.sin(a + da)))
        c.polygon(pts, col)
    c.ellipse((cx - r1, cy - r1, cx + r1, cy + r1), fill=col)
    c.ellipse((cx - s * 0.13, cy - s * 0.13, cx + s * 0.13, cy + s * 0.13), fill=bg)


def glyph_help(c, x, y, s, col, bg):
    c.ellipse((x + s * 0.1, y + s * 0.1, x + s * 0.9, y + s * 0.9), fill=col)
    c.text((x + s * 0.5, y + s * 0.53), "?", int(s * 0.6), bg, anchor="mm")


def glyph_mic(c, x, y, s, col):
    c.rrect((x + s * 0.36, y + s * 0.08, x + s * 0.64, y + s * 0.6), s * 0.14, fill=col)
    c.d.arc(c.s(x + s * 0.22, y + s * 0.28, x + s * 0.78, y + s * 0.74), 0, 180, fill=col, width=c.wd(1.4))
    c.line([(x + s * 0.5, y + s * 0.74), (x + s * 0.5, y + s * 0.9)], col, 1.4)
    c.line([(x + s * 0.34, y + s * 0.92), (x + s * 0.66, y + s * 0.92)], col, 1.4)


def glyph_speaker(c, x, y, s, col):
    c.polygon([(x + s * 0.1, y + s * 0.36), (x + s * 0.3, y + s * 0.36), (x + s * 0.52, y + s * 0.14),
               (x + s * 0.52, y + s * 0.86), (x + s * 0.3, y + s * 0.64), (x + s * 0.1, y + s * 0.64)], col)
    c.d.arc(c.s(x + s * 0.42, y + s * 0.28, x + s * 0.74, y + s * 0.72), -60, 60, fill=col, width=c.wd(1.4))
    c.d.arc(c.s(x + s * 0.42, y + s * 0.12, x + s * 0.94, y + s * 0.88), -60, 60, fill=col, width=c.wd(1.4))


def logo(c, x, y, s):
    """The product's mark: a record button in a blue ring."""
    c.ellipse((x, y, x + s, y + s), fill=ACCENT)
    c.ellipse((x + s * 0.14, y + s * 0.14, x + s * 0.86, y + s * 0.86), fill=WHITE)
    c.ellipse((x + s * 0.28, y + s * 0.28, x + s * 0.72, y + s * 0.72), fill=RED)


# ---- button picture sets ----------------------------------------------------------------

def top_button(glyph, state, **kw):
    w, h = 22, 22
    img = flat(w, h, HEADER)
    c = Canvas(w, h)
    col = {"NORMAL": GLYPH, "HOVER": WHITE, "PRESSED": (160, 176, 195), "DISABLED": GLYPH_OFF}[state]
    if state == "HOVER":
        c.rrect((1, 1, w - 1, h - 1), 5, fill=HEADER_HOVER)
    elif state == "PRESSED":
        c.rrect((1, 1, w - 1, h - 1), 5, fill=HEADER_DOWN)
    if kw.get("pinned"):
        c.rrect((1, 1, w - 1, h - 1), 5, fill=ACCENT)
        col = WHITE
    off = 1 if state == "PRESSED" else 0
    glyph(c, off, off, w, col)
    return c.over(img)


def record_button(kind, state):
    s = 32
    img = flat(s, s, LCD)
    c = Canvas(s, s)
    ring = {"NORMAL": (70, 84, 102), "HOVER": (120, 140, 165), "PRESSED": (55, 66, 80), "DISABLED": (44, 54, 66)}[state]
    inner = {"NORMAL": (36, 47, 61), "HOVER": (46, 60, 78), "PRESSED": (28, 37, 48), "DISABLED": (30, 38, 49)}[state]
    c.ellipse((1, 1, s - 1, s - 1), fill=inner, outline=ring, width=2)
    off = 0.5 if state == "PRESSED" else 0
    if kind == "START":
        col = {"NORMAL": RED, "HOVER": (255, 82, 82), "PRESSED": (183, 28, 28), "DISABLED": (90, 98, 110)}[state]
        c.ellipse((9 + off, 9 + off, 23 + off, 23 + off), fill=col)
    elif kind == "STOP":
        col = {"NORMAL": WHITE, "HOVER": WHITE, "PRESSED": (190, 200, 212), "DISABLED": (90, 98, 110)}[state]
        c.rrect((10 + off, 10 + off, 22 + off, 22 + off), 2, fill=col)
    else:  # PAUSE
        col = {"NORMAL": (255, 196, 0), "HOVER": (255, 213, 79), "PRESSED": (200, 150, 0), "DISABLED": (90, 98, 110)}[state]
        c.rrect((10 + off, 9 + off, 14 + off, 23 + off), 1.2, fill=col)
        c.rrect((18 + off, 9 + off, 22 + off, 23 + off), 1.2, fill=col)
    return c.over(img)


def dock_button(glyph, state):
    """History, Options and Help on the docked strip: the column's glyphs on the display panel."""
    w, h = 32, 34
    img = flat(w, h, LCD)
    c = Canvas(w, h)
    fill, col = {
        "NORMAL": (None, (143, 160, 180)),
        "HOVER": ((36, 47, 61), WHITE),
        "PRESSED": ((28, 37, 48), (160, 176, 195)),
        "DISABLED": (None, GLYPH_OFF),
    }[state]
    if fill:
        c.rrect((1, 2, w - 1, h - 2), 6, fill=fill, outline=(70, 84, 102), width=1)
    off = 0.5 if state == "PRESSED" else 0
    gx, gy, gs = 6 + off, 7 + off, 20
    if glyph in (glyph_gear, glyph_help):
        glyph(c, gx, gy, gs, col, fill or LCD)
    else:
        glyph(c, gx, gy, gs, col)
    return c.over(img)


def column_button(label, glyph, state):
    w, h = 182, 44
    img = flat(w, h, BODY)
    c = Canvas(w, h)
    fill, edge, fg, icon = {
        "NORMAL": (WHITE, (197, 205, 216), TEXT, ACCENT),
        "HOVER": ((232, 241, 253), ACCENT, TEXT, ACCENT),
        "PRESSED": ((211, 228, 251), ACCENT_DARK, TEXT, ACCENT_DARK),
        "DISABLED": ((243, 244, 246), (214, 219, 226), (160, 168, 178), (170, 178, 188)),
    }[state]
    c.rrect((0.5, 0.5, w - 0.5, h - 0.5), 8, fill=fill, outline=edge, width=1)
    off = 1 if state == "PRESSED" else 0
    gx, gy, gs = 16 + off, 10 + off, 24
    if glyph in (glyph_gear, glyph_help):
        glyph(c, gx, gy, gs, icon, fill)
    else:
        glyph(c, gx, gy, gs, icon)
    c.text((54 + off, h / 2 + off), label, 15, fg, anchor="lm")
    return c.over(img)


# ---- skins ---------------------------------------------------------------------------

def main_skin():
    img = flat(SKIN_W, SKIN_H, SKIN_KEY)
    d = ImageDraw.Draw(img)
    W, H = img.size
    # No smoothing on the outline: its pixels must be exactly the key or not. The border
    # stays one pixel wide at every scale.
    d.rounded_rectangle((0, 0, W - 1, H - 1), radius=n(10), fill=BORDER)
    d.rounded_rectangle((1, 1, W - 2, H - 2), radius=n(10) - 1, fill=BODY)
    d.rounded_rectangle((1, 1, W - 2, n(HEADER_H + 8)), radius=n(10) - 1, fill=HEADER)
    d.rectangle((1, n(HEADER_H), W - 2, n(HEADER_H + 8)), fill=BODY)
    d.line((1, n(HEADER_H), W - 2, n(HEADER_H)), fill=ACCENT, width=n(2))
    c = Canvas(SKIN_W, SKIN_H)
    logo(c, 12, 8, 20)
    c.text((40, 18), "Tovik Skype Recorder", 14, WHITE, anchor="lm")
    x, y, w, h = LAYOUT["LCD"]
    c.rrect((x, y, x + w, y + h), 8, fill=LCD, outline=LCD_EDGE, width=1)
    c.over(img)
    return img


def notifier_skin():
    w, h = NOTIFIER_W, NOTIFIER_H
    img = flat(w, h, NOTIFIER_KEY)
    d = ImageDraw.Draw(img)
    W, H = img.size
    d.rounded_rectangle((0, 0, W - 1, H - 1), radius=n(10), fill=BORDER)
    d.rounded_rectangle((1, 1, W - 2, H - 2), radius=n(10) - 1, fill=WHITE)
    d.rounded_rectangle((1, 1, W - 2, n(34)), radius=n(10) - 1, fill=HEADER)
    d.rectangle((1, n(24), W - 2, n(34)), fill=WHITE)
    d.line((1, n(24), W - 2, n(24)), fill=ACCENT, width=n(2))
    c = Canvas(w, h)
    logo(c, 8, 4, 16)
    c.text((30, 12), "Tovik Skype Recorder", 12, WHITE, anchor="lm")
    return c.over(img)


def dock_end(left):
    w, h = 37, DOCK_H
    img = flat(w, h, DOCK_KEY)
    d = ImageDraw.Draw(img)
    W, H, over = n(w), n(h), n(12)
    box = (0, 0, W + over, H - 1) if left else (-over, 0, W - 1, H - 1)
    d.rounded_rectangle(box, radius=n(10), fill=BORDER)
    inner = (1, 1, W + over, H - 2) if left else (-over, 1, W - 2, H - 2)
    d.rounded_rectangle(inner, radius=n(10) - 1, fill=HEADER)
    if left:
        c = Canvas(w, h)
        logo(c, 10, 12, 20)
        c.over(img)
    return img


def dock_filler():
    img = flat(11, DOCK_H, HEADER)
    d = ImageDraw.Draw(img)
    W, H = img.size
    d.line((0, 0, W - 1, 0), fill=BORDER)
    d.line((0, H - 1, W - 1, H - 1), fill=BORDER)
    return img


def dock_middle():
    w, h = 426, DOCK_H
    img = dock_filler().resize((n(w), n(h)))
    c = Canvas(w, h)
    c.rrect((4, 4, w - 4, h - 4), 6, fill=LCD, outline=LCD_EDGE, width=1)
    return c.over(img)


def small_icon(glyph):
    img = flat(16, 16, LCD)
    c = Canvas(16, 16)
    glyph(c, 0, 0, 16, (143, 160, 180))
    return c.over(img)


# ---- the history window ----------------------------------------------------------------

def player_button(kind, state):
    s = 24
    img = flat(s, s, BODY)
    c = Canvas(s, s)
    fill, edge, fg = {
        "NORMAL": (WHITE, (197, 205, 216), TEXT),
        "HOVER": ((232, 241, 253), ACCENT, ACCENT_DARK),
        "PRESSED": ((211, 228, 251), ACCENT_DARK, ACCENT_DARK),
        "DISABLED": ((243, 244, 246), (214, 219, 226), (176, 184, 194)),
    }[state]
    c.rrect((0.5, 0.5, s - 0.5, s - 0.5), 5, fill=fill, outline=edge, width=1)
    o = 0.5 if state == "PRESSED" else 0
    if kind == "PLAY":
        c.polygon([(9 + o, 6.5 + o), (18 + o, 12 + o), (9 + o, 17.5 + o)], fg)
    elif kind == "PAUSE":
        c.rrect((7.5 + o, 6.5 + o, 10.5 + o, 17.5 + o), 1, fill=fg)
        c.rrect((13.5 + o, 6.5 + o, 16.5 + o, 17.5 + o), 1, fill=fg)
    else:  # STOP
        c.rrect((7.5 + o, 7.5 + o, 16.5 + o, 16.5 + o), 1.5, fill=fg)
    return c.over(img)


def history_speaker():
    img = flat(20, 20, BODY)
    c = Canvas(20, 20)
    glyph_speaker(c, 1, 1, 18, TEXT)
    return c.over(img)


def direction_icon(incoming, fresh, back):
    s = 16
    img = flat(s, s, back)
    c = Canvas(s, s)
    col = (INCOMING if incoming else OUTGOING) if fresh else SEEN
    # A handset, and an arrow into it (incoming) or out of it (outgoing).
    c.d.arc(c.s(1.5, 4, 12, 14.5), 100, 260, fill=col, width=c.wd(2.2))
    c.rrect((2.5, 2.5, 6, 5.5), 1, fill=col)
    c.rrect((2.5, 13, 6, 16), 1, fill=col)
    if incoming:
        c.line([(14.5, 1.5), (8.5, 7.5)], col, 1.6)
        c.polygon([(7.5, 3.5), (7.5, 8.5), (12.5, 8.5)], col)
    else:
        c.line([(8, 8), (14, 2)], col, 1.6)
        c.polygon([(9.5, 1.5), (14.5, 1.5), (14.5, 6.5)], col)
    if fresh:
        c.ellipse((11, 10, 15.5, 14.5), fill=(252, 140, 5))
    return c.over(img)


def row_icon(kind, back, alt):
    s = 14
    img = flat(s, s, back)
    c = Canvas(s, s)
    col = (RED if kind == "DELETE" else (214, 160, 40)) if not alt else (120, 132, 148)
    if kind == "DELETE":  # a waste bin
        c.rrect((3, 4.5, 11, 13), 1.2, outline=col, width=1.3)
        c.line([(1.5, 3.5), (12.5, 3.5)], col, 1.4)
        c.line([(5.5, 1.5), (8.5, 1.5)], col, 1.4)
        c.line([(5.7, 6.5), (5.7, 11)], col, 1)
        c.line([(8.3, 6.5), (8.3, 11)], col, 1)
    else:  # a folder
        c.polygon([(1, 3), (5.5, 3), (7, 4.5), (13, 4.5), (13, 12.5), (1, 12.5)], col)
        c.line([(1.5, 6.5), (12.5, 6.5)], back, 0.9)
    return c.over(img)


def app_icon_image(size):
    c = Canvas(size, size)
    logo(c, size * 0.04, size * 0.04, size * 0.92)
    small = c.img.resize((size, size), Image.LANCZOS)
    return small


AMBER = (245, 166, 35)


def recording_icon_image(size):
    """The tray while a recording runs: the mark turned red, its dot grown, so it reads
    as "on" beside the blue idle mark even at 16 pixels."""
    c = Canvas(size, size)
    x = y = size * 0.04
    s = size * 0.92
    c.ellipse((x, y, x + s, y + s), fill=RED)
    c.ellipse((x + s * 0.12, y + s * 0.12, x + s * 0.88, y + s * 0.88), fill=WHITE)
    c.ellipse((x + s * 0.22, y + s * 0.22, x + s * 0.78, y + s * 0.78), fill=RED)
    return c.img.resize((size, size), Image.LANCZOS)


def paused_icon_image(size):
    """The tray while a recording is paused: an amber ring around two bars."""
    c = Canvas(size, size)
    x = y = size * 0.04
    s = size * 0.92
    c.ellipse((x, y, x + s, y + s), fill=AMBER)
    c.ellipse((x + s * 0.12, y + s * 0.12, x + s * 0.88, y + s * 0.88), fill=WHITE)
    for left in (0.30, 0.56):
        c.rrect((x + s * left, y + s * 0.28, x + s * (left + 0.14), y + s * 0.72), 0, fill=HEADER)
    return c.img.resize((size, size), Image.LANCZOS)


# Every icon at the small icon's size at each scale (16 px at 100% ... 32 px at 200%)
# and at the larger sizes the shell asks for.
ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
TRAY_ICONS = (("IDI_TRAY_RECORDING", 150, "recording.ico", recording_icon_image),
              ("IDI_TRAY_PAUSED", 151, "paused.ico", paused_icon_image))


def write_ico(path, sizes, draw=app_icon_image):
    """32-bit icons with their AND masks, the form every Windows version reads."""
    entries, blobs = [], []
    for s in sizes:
        im = draw(s)
        px = im.load()
        xor = bytearray()
        for y in range(s - 1, -1, -1):
            for x in range(s):
                r, g, b, a = px[x, y]
                xor += bytes((b, g, r, a))
        row = ((s + 31) // 32) * 4
        mask = bytearray()
        for y in range(s - 1, -1, -1):
            bits = bytearray(row)
            for x in range(s):
                if px[x, y][3] < 128:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        header = struct.pack("<IiiHHIIiiII", 40, s, s * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        blob = header + bytes(xor) + bytes(mask)
        blobs.append(blob)
        entries.append(s)
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, blob in zip(entries, blobs):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(out + b"".join(blobs))


def draw_all(out, pictures, set_lines):
    """Draws every picture at the scale P; `pictures` gets (id name, id, file) of each."""
    offset = SCALES.index(P) * 10000
    suffix = "" if P == 100 else "_%d" % P

    def save(name, rid, img):
        fname = name.lower() + suffix + ".bmp"
        img.convert("RGB").save(os.path.join(out, fname))
        pictures.append((name, rid + offset, fname))

    save("IDB_SKIN", 129, main_skin())
    save("IDB_NOTIFIER", 2006, notifier_skin())
    save("IDB_DOCK_LEFT", 2012, dock_end(True))
    save("IDB_DOCK_RIGHT", 2013, dock_end(False))
    save("IDB_DOCK_MIDDLE", 2014, dock_middle())
    save("IDB_DOCK_FILLER", 2015, dock_filler())
    save("IDB_PIN_HOVER", 2007, top_button(lambda c, x, y, s, col: glyph_pin(c, x, y, s, col, False), "HOVER"))
    save("IDB_PIN_NORMAL", 2008, top_button(lambda c, x, y, s, col: glyph_pin(c, x, y, s, col, False), "NORMAL"))
    save("IDB_PIN_PINNED", 2009, top_button(lambda c, x, y, s, col: glyph_pin(c, x, y, s, col, True), "NORMAL",
                                            pinned=True))
    save("IDB_MIC", 1007, small_icon(glyph_mic))
    save("IDB_SPEAKER", 1008, small_icon(glyph_speaker))
    save("IDB_HIS_SPEAKER", 2020, history_speaker())
    # Direction pictures: on a plain row, then (+ 10) on the selected row.
    for i, (name, incoming, fresh) in enumerate((("IN_NEW", True, True), ("IN_SEEN", True, False),
                                                  ("OUT_NEW", False, True), ("OUT_SEEN", False, False))):
        save("IDB_DIR_%s" % name, 2021 + i, direction_icon(incoming, fresh, TREE_BACK))
        save("IDB_DIR_%s_SEL" % name, 2031 + i, direction_icon(incoming, fresh, TREE_SEL))
    # Row icons: the usual picture (on the selected row) and the alternative (on others).
    save("IDB_ROW_DELETE", 2040, row_icon("DELETE", TREE_SEL, False))
    save("IDB_ROW_DELETE_ALT", 2041, row_icon("DELETE", TREE_BACK, True))
    save("IDB_ROW_FOLDER", 2042, row_icon("FOLDER", TREE_SEL, False))
    save("IDB_ROW_FOLDER_ALT", 2043, row_icon("FOLDER", TREE_BACK, True))

    # Button picture sets: base id + 0 normal, 1 hover, 2 pressed, 3 disabled.
    sets = [
        ("HIDE", 3000, lambda st: top_button(glyph_hide, st)),
        ("STICK", 3010, lambda st: top_button(glyph_stick, st)),
        ("CLOSEAD", 3020, lambda st: top_button(glyph_close, st)),
        ("START", 3030, lambda st: record_button("START", st)),
        ("STOP", 3040, lambda st: record_button("STOP", st)),
        ("PAUSE", 3050, lambda st: record_button("PAUSE", st)),
        ("HISTORY", 3060, lambda st: column_button("History", glyph_clock, st)),
        ("OPTIONS", 3070, lambda st: column_button("Options", glyph_gear, st)),
        ("HELP", 3080, lambda st: column_button("Help", glyph_help, st)),
        ("HPLAY", 3090, lambda st: player_button("PLAY", st)),
        ("HPAUSE", 3100, lambda st: player_button("PAUSE", st)),
        ("HSTOP", 3110, lambda st: player_button("STOP", st)),
        ("DOCK_HISTORY", 3120, lambda st: dock_button(glyph_clock, st)),
        ("DOCK_OPTIONS", 3130, lambda st: dock_button(glyph_gear, st)),
        ("DOCK_HELP", 3140, lambda st: dock_button(glyph_help, st)),
    ]
    for name, base, draw in sets:
        if P == 100:
            set_lines.append("#define IDB_SET_%s %d" % (name, base))
        for i, st in enumerate(STATES):
            save("IDB_%s_%s" % (name, st), base + i, draw(st))


def main():
    global P
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = []  # (id name, id, file) of every scale
    set_lines = []
    for P in SCALES:
        draw_all(out, pictures, set_lines)
    P = 100

    write_ico(os.path.join(out, "app.ico"), ICON_SIZES)
    for _, _, fname, draw in TRAY_ICONS:
        write_ico(os.path.join(out, fname), ICON_SIZES, draw)

    with open(os.path.join(out, "pictures.rc"), "w") as f:
        f.write("// Written by gen_pictures.py.\n")
        for name, rid, fname in pictures:
            f.write('%d BITMAP "%s"\n' % (rid, os.path.join(out, fname).replace("\\", "/")))
        f.write('128 ICON "%s"\n' % os.path.join(out, "app.ico").replace("\\", "/"))
        for _, rid, fname, _ in TRAY_ICONS:
            f.write('%d ICON "%s"\n' % (rid, os.path.join(out, fname).replace("\\", "/")))

    with open(os.path.join(out, "pictures.h"), "w") as f:
        f.write("// Written by gen_pictures.py: picture ids and the places they were drawn for.\n")
        f.write("#pragma once\n\n")
        for name, rid, _ in pictures:
            if rid < 10000:  # the 100% ids; the program adds the offset of a scale
                f.write("#define %s %d\n" % (name, rid))
        for name, rid, _, _ in TRAY_ICONS:
            f.write("#define %s %d\n" % (name, rid))
        f.write("\n// Picture sets: + 0 normal, + 1 hover, + 2 pressed, + 3 disabled.\n")
        f.write("\n".join(set_lines) + "\n\n")
        f.write("#define SKIN_WIDTH %d\n#define SKIN_HEIGHT %d\n" % (SKIN_W, SKIN_H))
        f.write("#define NOTIFIER_WIDTH %d\n#define NOTIFIER_HEIGHT %d\n" % (NOTIFIER_W, NOTIFIER_H))
        f.write("#define SKIN_BODY_RGB 0x%02X%02X%02X\n" % BODY)
        f.write("#define SKIN_HEADER_RGB 0x%02X%02X%02X\n" % HEADER)
        f.write("#define SKIN_LCD_RGB 0x%02X%02X%02X\n" % LCD)
        f.write("#define TREE_BACK_RGB 0x%02X%02X%02X\n" % TREE_BACK)
        f.write("#define TREE_SEL_RGB 0x%02X%02X%02X\n" % TREE_SEL)
        f.write("#define TREE_SEL_EDGE_RGB 0x%02X%02X%02X\n" % TREE_SEL_EDGE)
        f.write("#define TREE_TEXT_RGB 0x%02X%02X%02X\n\n" % TEXT)
        for prefix, layout in (("LAYOUT", LAYOUT), ("DOCK_LAYOUT", DOCK_LAYOUT)):
            for k, (x, y, w, h) in layout.items():
                f.write("#define %s_%s_X %d\n#define %s_%s_Y %d\n#define %s_%s_W %d\n#define %s_%s_H %d\n"
                        % (prefix, k, x, prefix, k, y, prefix, k, w, prefix, k, h))


if __name__ == "__main__":
    main()
