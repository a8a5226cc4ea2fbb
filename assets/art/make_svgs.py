#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the SVG sources of the curtain frames and the emblem.

Usage: make_svgs.py [OUT_DIR]   (default: the folder of this script)

All nine frames share one composition: a wooden rail, two large red panels
with brush lettering, two narrow side panels and a character behind. Only the
pose of the two large panels (closed, half open, open) and the character
change, so the shapes live in functions that every frame calls.

Coordinates are frame pixels (1920 x 1080). Numbers are written with a fixed
number of decimals so that the files (and the PNGs made from them) come out
byte-identical on every run.
"""
import math
import os
import sys

W, H = 1920, 1080

# Palette of the editor, plus a few shades for wood and shadows.
WHITE = "#FFFFFF"
INK = "#1E1E1E"
RED = "#D95757"
RED_DARK = "#BF4545"     # folds in the cloth
RED_LIGHT = "#F2A7A7"    # inner ears, blush
INDIGO = "#3D449E"
INDIGO_DARK = "#2C3279"  # fold shade on the reverse
NAVY = "#262B63"         # the ninja's outfit
MINT = "#A5E8D4"
YELLOW = "#F6D34C"
TRACK = "#ECECEC"
GREY = "#9A9A9A"
WOOD = "#B9804C"
WOOD_LIGHT = "#D39E69"
WOOD_DARK = "#8A5730"

SW = 9.5  # ink outline width at 1920 wide (about 2.8 px at 560 wide)

# Layout
RAIL_Y = 74          # centre line of the rail
RAIL_R = 27          # rail radius
TOP = 70             # panels start just under the rail
HEM = 978            # lower edge of all panels
FLOOR = 1046         # where the character stands
CX = W / 2
GAP = 18             # half of the gap between the closed main panels
MAIN_OUT = 262       # outer edge of the left main panel
SIDE_OUT, SIDE_IN = 58, 286  # left side panel


def f(v):
    """Fixed-format number: one decimal, no trailing '.0'."""
    s = f"{v:.1f}"
    if s.endswith(".0"):
        s = s[:-2]
    if s == "-0":
        s = "0"
    return s


def pt(p):
    return f"{f(p[0])},{f(p[1])}"


def ink(width=SW):
    return (f'stroke="{INK}" stroke-width="{f(width)}" '
            f'stroke-linejoin="round" stroke-linecap="round"')


def path(d, fill, stroke=True, width=SW, extra=""):
    s = f' {ink(width)}' if stroke else ""
    e = f" {extra}" if extra else ""
    return f'<path d="{d}" fill="{fill}"{s}{e}/>'


def poly_d(points, close=True):
    d = "M" + " L".join(pt(p) for p in points)
    return d + (" Z" if close else "")


def circle(c, r, fill, stroke=True, width=SW):
    s = f' {ink(width)}' if stroke else ""
    return f'<circle cx="{f(c[0])}" cy="{f(c[1])}" r="{f(r)}" fill="{fill}"{s}/>'


def ellipse(c, rx, ry, fill, stroke=True, width=SW, rot=0):
    s = f' {ink(width)}' if stroke else ""
    t = f' transform="rotate({f(rot)} {f(c[0])} {f(c[1])})"' if rot else ""
    return (f'<ellipse cx="{f(c[0])}" cy="{f(c[1])}" rx="{f(rx)}" ry="{f(ry)}" '
            f'fill="{fill}"{s}{t}/>')


def line(points, width=SW, colour=INK):
    return (f'<path d="{poly_d(points, False)}" fill="none" stroke="{colour}" '
            f'stroke-width="{f(width)}" stroke-linejoin="round" stroke-linecap="round"/>')


def curve(d, width=SW, colour=INK):
    return (f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{f(width)}" '
            f'stroke-linejoin="round" stroke-linecap="round"/>')


def group(items, transform=None):
    t = f' transform="{transform}"' if transform else ""
    return f"<g{t}>" + "".join(items) + "</g>"


def mirror(items):
    """The same shapes reflected about the frame's vertical centre line."""
    return group(items, f"translate({W},0) scale(-1,1)")


# ---------------------------------------------------------------- geometry

def lerp(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)


def quad_at(p0, c, p1, t):
    u = 1 - t
    return (u * u * p0[0] + 2 * u * t * c[0] + t * t * p1[0],
            u * u * p0[1] + 2 * u * t * c[1] + t * t * p1[1])


def catmull(points, steps=14):
    """Smooth polyline through the points (Catmull-Rom)."""
    if len(points) == 2:
        return [lerp(points[0], points[1], i / steps) for i in range(steps + 1)]
    pts = [points[0]] + list(points) + [points[-1]]
    out = []
    for i in range(1, len(pts) - 2):
        p0, p1, p2, p3 = pts[i - 1], pts[i], pts[i + 1], pts[i + 2]
        for s in range(steps):
            t = s / steps
            t2, t3 = t * t, t * t * t
            out.append(tuple(0.5 * ((2 * p1[k]) + (-p0[k] + p2[k]) * t
                                    + (2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k]) * t2
                                    + (-p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k]) * t3)
                             for k in range(2)))
    out.append(points[-1])
    return out


def reflect(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    t = ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / (dx * dx + dy * dy)
    q = (a[0] + t * dx, a[1] + t * dy)
    return (2 * q[0] - p[0], 2 * q[1] - p[1]), q


# ---------------------------------------------------------------- lettering

# Brush strokes of each letter in a 100 x 170 box; each stroke is a list of
# points the brush passes through, in writing order.
GLYPHS = {
    "V": [[(2, 6), (24, 80), (50, 166), (74, 82), (98, 4)]],
    "E": [[(14, 8), (12, 86), (15, 164)], [(14, 10), (56, 6), (90, 4)],
          [(16, 84), (48, 82), (74, 80)], [(16, 162), (56, 160), (96, 156)]],
    "L": [[(18, 4), (15, 90), (16, 162), (60, 160), (96, 156)]],
    "I": [[(16, 4), (14, 88), (16, 166)]],
    "N": [[(12, 166), (10, 86), (13, 6), (50, 86), (88, 166), (90, 86), (88, 4)]],
    "G": [[(90, 36), (72, 8), (44, 6), (14, 38), (6, 92), (20, 148), (52, 166),
           (84, 150), (94, 108), (92, 94)], [(54, 98), (76, 96), (98, 94)]],
    "A": [[(4, 166), (26, 90), (50, 4), (74, 90), (96, 166)],
          [(26, 112), (52, 110), (78, 108)]],
    "T": [[(2, 12), (50, 8), (98, 4)], [(50, 10), (49, 90), (51, 166)]],
}


NIB_ANGLE = math.radians(35)  # the brush is held slanted, like a broad nib


def brush_stroke(points, width):
    """Filled outline of a brush stroke: heavy where the brush lands, thinning
    towards the lift-off, thicker across the slant of the brush than along
    it, with round ends."""
    pts = catmull(points, 16)
    n = len(pts)
    lengths = [0.0]
    for i in range(1, n):
        lengths.append(lengths[-1] + math.dist(pts[i - 1], pts[i]))
    total = lengths[-1] or 1.0
    left, right = [], []
    widths = []
    for i, p in enumerate(pts):
        a = pts[max(i - 1, 0)]
        b = pts[min(i + 1, n - 1)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        ln = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / ln, dx / ln
        t = lengths[i] / total
        pressure = 1.12 - 0.3 * t
        if t > 0.82:
            pressure *= 1 - 0.55 * ((t - 0.82) / 0.18) ** 1.5
        nib = 0.62 + 0.38 * abs(math.sin(math.atan2(dy, dx) - NIB_ANGLE))
        w = width * pressure * nib
        widths.append(w)
        left.append((p[0] + nx * w / 2, p[1] + ny * w / 2))
        right.append((p[0] - nx * w / 2, p[1] - ny * w / 2))
    out = [path(poly_d(left + right[::-1]), WHITE, stroke=False)]
    out.append(circle(pts[0], widths[0] / 2, WHITE, stroke=False))
    out.append(circle(pts[-1], widths[-1] / 2, WHITE, stroke=False))
    return "".join(out)


GLYPH_WIDTH = {"I": 32, "E": 96, "L": 96}
LETTER_GAP = 22
# small tilts and baseline shifts, so the word looks written by hand
JITTER = [(-2.5, 0), (2, -6), (-1.5, 4), (3, -3), (-2, 5), (1.5, -4)]


def lettering(word, cx, top, height, clip=None):
    """White brush word centred on cx, letters `height` tall, slightly slanted."""
    s = height / 170
    widths = [GLYPH_WIDTH.get(ch, 100) for ch in word]
    total = (sum(widths) + LETTER_GAP * (len(word) - 1)) * s
    ox = cx - total / 2
    parts = []
    for i, ch in enumerate(word):
        rot, dy = JITTER[i % len(JITTER)]
        gw = widths[i] * s
        letter = []
        for stroke in GLYPHS[ch]:
            pts = [(ox + x * s, top + dy + y * s) for x, y in stroke]
            letter.append(brush_stroke(pts, 34 * s))
        parts.append(group(letter, f"rotate({f(rot)} {f(ox + gw / 2)} {f(top + height / 2)})"))
        ox += gw + LETTER_GAP * s
    c = f' clip-path="url(#{clip})"' if clip else ""
    skew_origin_y = top + height / 2
    return (f'<g{c}><g transform="translate(0,{f(skew_origin_y)}) skewX(-7) '
            f'translate(0,{f(-skew_origin_y)})">' + "".join(parts) + "</g></g>")


# ---------------------------------------------------------------- the rail

def rail():
    x0, x1 = 44, W - 44
    y0, y1 = RAIL_Y - RAIL_R, RAIL_Y + RAIL_R
    r = RAIL_R
    out = [f'<rect x="{f(x0)}" y="{f(y0)}" width="{f(x1 - x0)}" height="{f(y1 - y0)}" '
           f'rx="{f(r)}" fill="{WOOD}" {ink()}/>']
    # a lighter band along the top edge and a few long grain lines
    out.append(f'<rect x="{f(x0 + 30)}" y="{f(y0 + 9)}" width="{f(x1 - x0 - 60)}" height="11" '
               f'rx="5.5" fill="{WOOD_LIGHT}"/>')
    for gx0, gx1, gy in ((150, 520, RAIL_Y + 8), (700, 1240, RAIL_Y + 12),
                         (1380, 1780, RAIL_Y + 6), (380, 640, RAIL_Y + 16)):
        out.append(line([(gx0, gy), (gx1, gy)], 4, WOOD_DARK))
    # end caps
    for cx in (x0 + 4, x1 - 4):
        out.append(circle((cx, RAIL_Y), RAIL_R + 12, WOOD_DARK))
        out.append(circle((cx, RAIL_Y), 11, WOOD, stroke=False))
    return "".join(out)


# ---------------------------------------------------------------- cloth

def fold_wedges(x_top_list, top, bottom, spread=1.0):
    """Darker stripes that widen downwards, the cloth's soft folds."""
    out = []
    for x, lean in x_top_list:
        pts = [(x - 3, top), (x + 3, top),
               (x + lean + 18 * spread, bottom), (x + lean - 18 * spread, bottom)]
        out.append(path(poly_d(pts), RED_DARK, stroke=False))
    return "".join(out)


def hem_folds(xs, hem, height=96):
    """Short ink strokes rising from the hem where the folds meet it."""
    out = []
    for x in xs:
        out.append(curve(f"M{pt((x, hem - 4))} Q{pt((x - 10, hem - height * 0.55))} "
                         f"{pt((x + 4, hem - height))}", 7))
    return "".join(out)


def side_panel():
    """The narrow left side panel (the right one is its mirror image)."""
    x0, x1 = SIDE_OUT, SIDE_IN
    pts = [(x0, TOP), (x1, TOP), (x1, HEM), (x0, HEM)]
    out = [path(poly_d(pts), RED)]
    out.append(fold_wedges([(118, -6), (206, 4)], TOP + 40, HEM - 4, 0.8))
    out.append(path(poly_d(pts), "none"))
    out.append(hem_folds([112, 212], HEM))
    return "".join(out)


# Closed: the panels hang straight; around eye height the inner edges are
# held apart a little by the paws of whoever peeks through.
PART_Y0, PART_Y1, PART = 480, 840, 58


def closed_front_d():
    x0, x1 = MAIN_OUT, CX - GAP
    ym = (PART_Y0 + PART_Y1) / 2
    return (f"M{pt((x0, TOP))} L{pt((x1, TOP))} L{pt((x1, PART_Y0))} "
            f"C{pt((x1, PART_Y0 + 70))} {pt((x1 - PART, ym - 90))} {pt((x1 - PART, ym))} "
            f"C{pt((x1 - PART, ym + 90))} {pt((x1, PART_Y1 - 70))} {pt((x1, PART_Y1))} "
            f"L{pt((x1, HEM))} L{pt((x0, HEM))} Z")


def main_panel_closed():
    front = closed_front_d()
    out = [path(front, RED)]
    out.append('<g clip-path="url(#closedFront)">'
               + fold_wedges([(360, -10), (500, 6), (700, -4), (850, 8)], TOP + 50, HEM - 4)
               + "</g>")
    out.append(path(front, "none"))
    out.append(hem_folds([352, 508, 694, 860], HEM))
    return "".join(out)


# Half open: the lower inner corner is folded back and out along A-B.
FOLD_A = (CX - GAP, 530)
FOLD_B = (630, HEM)


def half_fold_geometry():
    x1 = CX - GAP
    a, b = FOLD_A, FOLD_B
    c = (x1, HEM)
    c_ref, q = reflect(c, a, b)
    # the lifted corner is tilted towards the viewer, so it looks shorter
    tip = lerp(q, c_ref, 0.6)
    # the fold edge bows a little towards the opening
    mid = lerp(a, b, 0.5)
    bow = (mid[0] + 34, mid[1] + 10)
    return a, b, tip, bow


def half_front_d():
    x0, x1 = MAIN_OUT, CX - GAP
    a, b, tip, bow = half_fold_geometry()
    return (f"M{pt((x0, TOP))} L{pt((x1, TOP))} L{pt(a)} Q{pt(bow)} {pt(b)} "
            f"L{pt((x0, HEM))} Z")


def main_panel_half():
    front = half_front_d()
    out = [path(front, RED)]
    out.append(f'<g clip-path="url(#halfFront)">'
               + fold_wedges([(360, -10), (500, 6), (700, -4), (850, 8)], TOP + 50, HEM - 4)
               + "</g>")
    out.append(path(front, "none"))
    out.append(hem_folds([352, 508], HEM))
    return "".join(out)


def main_panel_half_flap():
    a, b, tip, bow = half_fold_geometry()
    # outer edges of the flap bulge slightly: cloth, not paper
    ca = lerp(a, tip, 0.5)
    ca = (ca[0] + 10, ca[1] - 26)
    cb = lerp(b, tip, 0.5)
    cb = (cb[0] - 24, cb[1] + 12)
    flap = (f"M{pt(a)} Q{pt(bow)} {pt(b)} Q{pt(cb)} {pt(tip)} Q{pt(ca)} {pt(a)} Z")
    out = [path(flap, INDIGO)]
    # a shade band along the fold and one crease
    shade_in = lerp(lerp(a, b, 0.5), tip, 0.22)
    out.append(path(f"M{pt(lerp(a, b, 0.04))} Q{pt(bow)} {pt(lerp(a, b, 0.96))} "
                    f"Q{pt(shade_in)} {pt(lerp(a, b, 0.04))} Z", INDIGO_DARK, stroke=False))
    out.append(curve(f"M{pt(lerp(a, tip, 0.55))} Q{pt(lerp(lerp(a, b, 0.5), tip, 0.6))} "
                     f"{pt(lerp(b, tip, 0.55))}", 6, INDIGO_DARK))
    out.append(path(flap, "none"))
    return "".join(out)


# Open: swept up to the side and tied back, a swag from the rail down to the
# tie, then a tail of cloth down to the hem.
TIE_Y = 610
TIE_IN = 398
TAIL_IN = 470


def open_shape_d():
    x0, x1 = MAIN_OUT, CX - GAP
    return (f"M{pt((x0, TOP))} L{pt((x1, TOP))} Q{pt((700, 470))} {pt((TIE_IN, TIE_Y))} "
            f"Q{pt((TIE_IN + 10, 800))} {pt((TAIL_IN, HEM))} L{pt((x0, HEM))} Z")


def open_front_d():
    # the red front stops short of the swag's lower edge: the band below it
    # is the indigo reverse of the lifted cloth
    x0, x1 = MAIN_OUT, CX - GAP
    return (f"M{pt((x0, TOP))} L{pt((x1 - 60, TOP))} Q{pt((640, 400))} "
            f"{pt((TIE_IN - 6, TIE_Y - 46))} L{pt((TIE_IN, TIE_Y))} "
            f"Q{pt((TIE_IN + 10, 800))} {pt((TAIL_IN, HEM))} L{pt((x0, HEM))} Z")


def main_panel_open():
    x0, x1 = MAIN_OUT, CX - GAP
    shape = open_shape_d()
    out = [path(shape, INDIGO)]
    out.append(path(open_front_d(), RED, stroke=False))
    # folds fan out from the tie to the rail, and hang straight in the tail
    fan = []
    for xt in (420, 560, 700):
        fan.append(path(poly_d([(xt - 14, TOP + 10), (xt + 14, TOP + 10),
                                (TIE_IN - 40, TIE_Y - 20), (TIE_IN - 70, TIE_Y - 10)]),
                        RED_DARK, stroke=False))
    out.append('<g clip-path="url(#openFront)">' + "".join(fan)
               + fold_wedges([(330, -4), (400, 14)], TIE_Y + 30, HEM - 4, 0.7) + "</g>")
    out.append(curve(f"M{pt((x1 - 60, TOP + 4))} Q{pt((640, 400))} {pt((TIE_IN - 6, TIE_Y - 46))}", 7))
    out.append(path(shape, "none"))
    out.append(hem_folds([328, 420], HEM))
    # the tie-back
    xa, xb = x0 - 24, TIE_IN + 22
    band = (f"M{pt((xa, TIE_Y - 30))} Q{pt(((xa + xb) / 2, TIE_Y - 12))} {pt((xb, TIE_Y - 28))} "
            f"Q{pt((xb + 16, TIE_Y - 4))} {pt((xb, TIE_Y + 20))} "
            f"Q{pt(((xa + xb) / 2, TIE_Y + 38))} {pt((xa, TIE_Y + 22))} "
            f"Q{pt((xa - 14, TIE_Y - 4))} {pt((xa, TIE_Y - 30))} Z")
    out.append(path(band, YELLOW))
    out.append(circle((x0 + 10, TIE_Y - 2), 22, YELLOW))
    return "".join(out)


# ---------------------------------------------------------------- characters
# Each character is drawn with its feet on (0, 0); the frame moves it into
# place. Heads stay below y = -580 so that nothing crosses into the top-left
# area where the editor animates.

def tube(d, width, colour):
    """An outlined tube (tails, limbs): wide ink stroke under a narrower fill."""
    return (curve(d, width + 2 * SW, INK) + curve(d, width, colour))


def cat_head(fill, face_band=None):
    out = []
    # ears
    for s in (-1, 1):
        ear = [(s * 150, -452), (s * 138, -572), (s * 60, -512)]
        out.append(path(poly_d(ear), fill))
        inner = [(s * 130, -474), (s * 128, -540), (s * 84, -506)]
        out.append(path(poly_d(inner), RED_LIGHT if face_band is None else INDIGO, stroke=False))
    out.append(ellipse((0, -400), 172, 128, fill))
    if face_band:
        out.append(face_band)
    return "".join(out)


def cat_face(mood="open"):
    out = []
    for s in (-1, 1):
        if mood == "fierce":
            out.append(ellipse((s * 62, -400), 17, 21, INK, stroke=False))
            out.append(circle((s * 62 + 6, -407), 6, WHITE, stroke=False))
            out.append(line([(s * 96, -446), (s * 38, -428)], 10))
        else:
            out.append(ellipse((s * 62, -402), 17, 24, INK, stroke=False))
            out.append(circle((s * 62 + 6, -410), 6.5, WHITE, stroke=False))
    return "".join(out)


def cat_muzzle():
    out = [path(poly_d([(-14, -372), (14, -372), (0, -358)]), RED, width=6)]
    out.append(curve("M-30,-336 Q-16,-326 0,-344 Q16,-326 30,-336", 7))
    for s in (-1, 1):
        out.append(ellipse((s * 104, -352), 24, 13, RED_LIGHT, stroke=False))
        for dy, ang in ((-6, -8), (12, 6)):
            out.append(line([(s * 134, -360 + dy), (s * 196, -360 + dy + ang)], 5.5))
    return "".join(out)


def cat_tail(fill):
    return tube("M100,-110 C200,-120 230,-210 200,-270 C185,-300 215,-330 240,-318", 30, fill)


def cat_body(fill, tail_fill=None):
    out = []
    if tail_fill:
        out.append(cat_tail(tail_fill))
    # feet
    for s in (-1, 1):
        out.append(ellipse((s * 58, -20), 56, 28, WHITE))
    out.append(path("M-112,-36 C-150,-150 -120,-262 -60,-290 L60,-290 "
                    "C120,-262 150,-150 112,-36 Q0,-14 -112,-36 Z", fill))
    return "".join(out)


def bath_basket():
    out = []
    # handle
    out.append(tube("M-92,-196 C-80,-300 80,-300 92,-196", 14, WOOD))
    # rolled towel and a rubber duck sticking out of the basket
    out.append(ellipse((-38, -206), 58, 36, MINT, rot=-12))
    out.append(curve("M-70,-214 Q-40,-228 -8,-218", 5.5))
    out.append(ellipse((44, -204), 34, 24, YELLOW))
    out.append(circle((52, -242), 22, YELLOW))
    out.append(path(poly_d([(72, -246), (96, -240), (72, -234)]), RED, width=5))
    out.append(circle((56, -248), 4.5, INK, stroke=False))
    # wicker basket
    body = "M-118,-196 L118,-196 L96,-92 Q0,-80 -96,-92 Z"
    out.append(path(body, WOOD_LIGHT))
    out.append(f'<clipPath id="basketClip"><path d="{body}"/></clipPath>')
    weave = []
    for y in (-164, -130):
        weave.append(line([(-120, y), (120, y)], 5, WOOD_DARK))
    for x in (-70, -24, 24, 70):
        weave.append(line([(x, -196), (x * 0.86, -86)], 5, WOOD_DARK))
    out.append('<g clip-path="url(#basketClip)">' + "".join(weave) + "</g>")
    out.append(path(body, "none"))
    out.append(f'<rect x="-128" y="-212" width="256" height="26" rx="13" fill="{WOOD}" {ink()}/>')
    # paws on the rim
    for s in (-1, 1):
        out.append(ellipse((s * 92, -196), 34, 26, WHITE))
        out.append(line([(s * 92 - 8, -180), (s * 92 - 6, -170)], 5))
        out.append(line([(s * 92 + 8, -180), (s * 92 + 6, -170)], 5))
    return "".join(out)


def towel_on_head():
    d = "M-84,-540 Q-20,-560 76,-536 L70,-502 Q-10,-522 -86,-506 Z"
    return path(d, MINT) + line([(-60, -524), (46, -522)], 5)


def gate_cat():
    return (cat_body(WHITE, WHITE) + cat_head(WHITE) + cat_face() + cat_muzzle()
            + towel_on_head() + bath_basket())


def wool(circles, fill=WHITE):
    """A fluffy outline: ink discs under slightly smaller white discs."""
    under = "".join(circle(c, r + SW / 2, INK, stroke=False) for c, r in circles)
    over = "".join(circle(c, r - SW / 2, fill, stroke=False) for c, r in circles)
    return under + over


def ring(cx, cy, rx, ry, n, r, phase=0.0):
    return [((cx + rx * math.cos(phase + 2 * math.pi * i / n),
              cy + ry * math.sin(phase + 2 * math.pi * i / n)), r) for i in range(n)]


def sheep():
    out = []
    # legs
    for x in (-110, -40, 40, 110):
        out.append(f'<rect x="{f(x - 20)}" y="-120" width="40" height="112" rx="18" fill="{INK}"/>')
        out.append(ellipse((x, -12), 30, 16, INK, stroke=False))
    # the fluffy body and the tuft on the head, one cloud
    body = ring(0, -250, 205, 150, 16, 64, 0.2) + [((0, -250), 190)]
    tuft = ring(0, -470, 90, 46, 9, 40, 0.3) + [((0, -468), 80)]
    out.append(wool(body + tuft))
    out.append(ellipse((0, -250), 170, 120, WHITE, stroke=False))
    out.append(ellipse((0, -465), 70, 40, WHITE, stroke=False))
    # a few curls in the wool
    for c in ((-120, -220), (90, -160), (130, -290), (-60, -130), (20, -300)):
        out.append(curve(f"M{pt((c[0] - 16, c[1]))} q16,-22 32,0", 6))
    # ears
    for s in (-1, 1):
        out.append(ellipse((s * 126, -414), 54, 24, INK, stroke=False, rot=s * 22))
        out.append(ellipse((s * 126, -414), 30, 10, GREY, stroke=False, rot=s * 22))
    # face
    out.append(ellipse((0, -392), 92, 112, INK, stroke=False))
    # horns
    for s in (-1, 1):
        out.append(tube(f"M{s * 60},-474 C{s * 130},-508 {s * 172},-452 {s * 140},-410 "
                        f"C{s * 118},-384 {s * 92},-412 {s * 112},-430", 20, YELLOW))
    # tuft over the forehead
    out.append(wool(ring(0, -472, 58, 22, 6, 30, 0.5) + [((0, -472), 50)]))
    out.append(ellipse((0, -472), 52, 24, WHITE, stroke=False))
    # eyes and nose
    for s in (-1, 1):
        out.append(circle((s * 40, -398), 24, WHITE, stroke=False))
        out.append(circle((s * 40 + 4, -396), 12, INK, stroke=False))
        out.append(circle((s * 40 + 8, -401), 4, WHITE, stroke=False))
    out.append(ellipse((0, -334), 26, 14, GREY, stroke=False))
    out.append(curve("M-26,-314 Q0,-298 26,-314", 6, WHITE))
    return "".join(out)


def ninja_cat():
    out = []
    # scarf tails flying from the back of the hood
    out.append(path("M-150,-436 C-230,-456 -270,-416 -330,-446 C-300,-396 -240,-404 -160,-400 Z", RED))
    out.append(path("M-150,-414 C-220,-396 -250,-350 -306,-356 C-272,-318 -214,-346 -156,-386 Z", RED))
    # arms go behind the body: one raised with a throwing star, one at the hip
    out.append(cat_tail(WHITE))
    out.append(tube("M-80,-230 C-150,-210 -176,-170 -150,-130", 46, NAVY))
    out.append(tube("M80,-236 C160,-250 214,-290 232,-346", 46, NAVY))
    out.append(cat_body(NAVY))
    # belt
    out.append(path("M-126,-128 Q0,-104 126,-128 L124,-92 Q0,-70 -124,-92 Z", INDIGO))
    out.append(circle((-146, -128), 30, WHITE))
    star = []
    for i in range(8):
        a = math.pi * i / 4 + 0.2
        r = 60 if i % 2 == 0 else 21
        star.append((272 + r * math.cos(a), -404 + r * math.sin(a)))
    out.append(path(poly_d(star), GREY))
    out.append(circle((272, -404), 10, WHITE, width=5))
    out.append(circle((236, -356), 30, WHITE))
    band = (f'<path d="M-160,-448 Q0,-476 160,-448 L164,-378 Q0,-350 -164,-378 Z" '
            f'fill="{WHITE}" {ink(7)}/>')
    out.append(cat_head(NAVY, band))
    out.append(cat_face("fierce"))
    return "".join(out)


CHARACTERS = {"gate": gate_cat, "expander": sheep, "auto": ninja_cat}


def paw(mode, at, side):
    """A paw (or hoof) holding the edge of a closed panel from behind; `side`
    points from the gap towards the panel it holds."""
    x, y = at
    if mode == "expander":
        cx = x - side * 30
        cuff = ring(cx, y, 12, 14, 5, 16, 0.3) + [((cx, y), 18)]
        return (wool(cuff) + ellipse((x, y), 28, 24, INK, stroke=False)
                + line([(x + side * 8, y), (x + side * 24, y)], 5, WHITE))
    out = []
    if mode == "auto":
        out.append(ellipse((x - side * 34, y + 4), 24, 32, NAVY))
    out.append(ellipse((x, y), 36, 28, WHITE))
    for dy in (-9, 9):
        out.append(line([(x + side * 18, y + dy), (x + side * 32, y + dy)], 5))
    return "".join(out)


# ---------------------------------------------------------------- frames

def floor_shadow(cx):
    return ellipse((cx, FLOOR - 4), 240, 22, TRACK, stroke=False)


def frame_svg(mode, stage):
    body = [f'<rect width="{W}" height="{H}" fill="{WHITE}"/>']
    # clip shapes; the panels' mirror images reuse them in their own
    # (mirrored) user space
    flip = f'transform="translate({W},0) scale(-1,1)"'
    body.append("<defs>"
                f'<clipPath id="closedFront"><path d="{closed_front_d()}"/></clipPath>'
                f'<clipPath id="halfFront"><path d="{half_front_d()}"/></clipPath>'
                f'<clipPath id="halfFrontR"><path d="{half_front_d()}" {flip}/></clipPath>'
                f'<clipPath id="openFront"><path d="{open_front_d()}"/></clipPath>'
                "</defs>")
    char = CHARACTERS[mode]()
    if stage == 0:
        # peeking: one eye lines up with the gap between the panels
        cx = CX + 50
        body.append(floor_shadow(cx))
        body.append(group([char], f"translate({f(cx)},{FLOOR})"))
    else:
        body.append(floor_shadow(CX))
        body.append(group([char], f"translate({f(CX)},{FLOOR})"))

    body.append(side_panel())
    body.append(mirror([side_panel()]))

    letter_top, letter_h = 474, 160
    left_word_cx = MAIN_OUT + (CX - GAP - MAIN_OUT) / 2 - 52
    if stage == 0:
        body.append(main_panel_closed())
        body.append(mirror([main_panel_closed()]))
        body.append(lettering("VELIN", left_word_cx, letter_top, letter_h))
        body.append(lettering("GATE", W - left_word_cx, letter_top, letter_h))
        body.append(paw(mode, (CX - GAP - PART + 6, 724), -1))
        body.append(paw(mode, (CX + GAP + PART - 6, 690), 1))
    elif stage == 1:
        body.append(main_panel_half())
        body.append(mirror([main_panel_half()]))
        body.append(lettering("VELIN", left_word_cx, letter_top, letter_h, "halfFront"))
        body.append(lettering("GATE", W - left_word_cx, letter_top, letter_h, "halfFrontR"))
        body.append(main_panel_half_flap())
        body.append(mirror([main_panel_half_flap()]))
    else:
        body.append(main_panel_open())
        body.append(mirror([main_panel_open()]))
    body.append(rail())
    return svg_doc(W, H, body)


def svg_doc(w, h, items):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">\n' + "\n".join(items) + "\n</svg>\n")


# ---------------------------------------------------------------- emblem

def emblem_svg():
    """A cat looking over the curtain rail; below it, two panels drawn aside
    into a doorway. Drawn in black: the renderer keeps only the alpha and
    paints it orange."""
    k = "#000000"
    items = []
    # head with ears, eyes cut out
    head = ("M150,176 C142,122 148,92 162,72 L156,10 Q158,-2 170,4 L246,46 "
            "C264,40 284,38 300,38 C316,38 336,40 354,46 L430,4 Q442,-2 444,10 "
            "L438,72 C452,92 458,122 450,176 Z")
    eyes = ("M228,116 a27,31 0 1,0 54,0 a27,31 0 1,0 -54,0 Z "
            "M318,116 a27,31 0 1,0 54,0 a27,31 0 1,0 -54,0 Z")
    items.append(f'<path d="{head} {eyes}" fill="{k}" fill-rule="evenodd"/>')
    # the rail with round ends
    items.append(f'<rect x="36" y="170" width="528" height="66" rx="33" fill="{k}"/>')
    # the two panels; their inner lower corners sweep outwards into an arch
    left = ("M66,262 L282,262 L282,350 C282,450 226,510 178,574 "
            "L96,574 Q66,574 66,544 Z")
    items.append(f'<path d="{left}" fill="{k}"/>')
    items.append(f'<path d="{left}" fill="{k}" transform="translate(600,0) scale(-1,1)"/>')
    return svg_doc(600, 600, items)


# ---------------------------------------------------------------- files

FRAME_FILES = {
    ("gate", 0): "velin_01", ("gate", 1): "velin_02", ("gate", 2): "velin_03",
    ("expander", 0): "velin02_1", ("expander", 1): "velin02_2", ("expander", 2): "velin02_3",
    ("auto", 0): "velin03_1", ("auto", 1): "velin03_2", ("auto", 2): "velin03_3",
}


def main(argv):
    out_dir = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out_dir, exist_ok=True)
    written = []
    for (mode, stage), name in FRAME_FILES.items():
        p = os.path.join(out_dir, name + ".svg")
        with open(p, "w", encoding="utf-8", newline="\n") as fh:
            fh.write(frame_svg(mode, stage))
        written.append(p)
    p = os.path.join(out_dir, "header_logo.svg")
    with open(p, "w", encoding="utf-8", newline="\n") as fh:
        fh.write(emblem_svg())
    written.append(p)
    for p in written:
        print(p)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
