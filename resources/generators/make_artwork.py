#!/usr/bin/python3
"""Draws the editor's 39 PNG images into resources/.

Everything is drawn at a supersampled size and reduced at the end, which gives smooth edges with
PIL's aliased shape drawing. The background's panels, wells and labels sit where the main view
places its controls: the layout fractions below are the view's own, applied to the 1806 x 1058
artwork (twice the 903 x 529 editor).
"""

import math
import pathlib
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = pathlib.Path(__file__).resolve().parent
FONT_FILE = HERE.parent / "Lexend.ttf"

AMBER = (255, 175, 6)
AMBER_LIGHT = (255, 214, 120)
AMBER_DEEP = (214, 128, 0)
TEXT = (208, 210, 216)
TEXT_DIM = (128, 131, 139)
WELL = (15, 16, 19)
PANEL_TOP = (43, 45, 51)
PANEL_BOTTOM = (29, 30, 35)
PANEL_EDGE = (66, 69, 77)


def font(px):
    return ImageFont.truetype(str(FONT_FILE), max(1, int(round(px))))


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def rgba(c, alpha=255):
    return tuple(c[:3]) + (int(alpha),)


class Canvas:
    """An RGBA image addressed in final pixels and drawn at ss times that size."""

    def __init__(self, w, h, ss=2, fill=(0, 0, 0, 0)):
        self.w, self.h, self.ss = w, h, ss
        self.img = Image.new("RGBA", (w * ss, h * ss), fill)

    def layer(self):
        return Image.new("RGBA", self.img.size, (0, 0, 0, 0))

    def put(self, layer, blur=0.0):
        if blur > 0:
            layer = layer.filter(ImageFilter.GaussianBlur(blur * self.ss))
        self.img.alpha_composite(layer)

    def draw(self, target=None):
        return ImageDraw.Draw(target if target is not None else self.img, "RGBA")

    def box(self, x0, y0, x1, y1):
        s = self.ss
        return [x0 * s, y0 * s, x1 * s, y1 * s]

    def ellipse(self, cx, cy, rx, ry=None, fill=None, outline=None, width=0, target=None):
        ry = rx if ry is None else ry
        self.draw(target).ellipse(self.box(cx - rx, cy - ry, cx + rx, cy + ry), fill=fill, outline=outline,
                                  width=int(round(width * self.ss)))

    def rrect(self, x0, y0, x1, y1, radius, fill=None, outline=None, width=0, target=None):
        self.draw(target).rounded_rectangle(self.box(x0, y0, x1, y1), radius=radius * self.ss, fill=fill,
                                            outline=outline, width=int(round(width * self.ss)))

    def line(self, points, fill, width, target=None, round_caps=True):
        s = self.ss
        pts = [(x * s, y * s) for x, y in points]
        d = self.draw(target)
        d.line(pts, fill=fill, width=int(round(width * s)), joint="curve")
        if round_caps:
            r = width * s / 2
            for x, y in (pts[0], pts[-1]):
                d.ellipse([x - r, y - r, x + r, y + r], fill=fill)

    def arc(self, cx, cy, r, start_deg, end_deg, fill, width, target=None):
        # Angles clockwise from twelve o'clock, as the knobs turn.
        self.draw(target).arc(self.box(cx - r, cy - r, cx + r, cy + r), start_deg - 90, end_deg - 90, fill=fill,
                              width=int(round(width * self.ss)))

    def polygon(self, points, fill, target=None):
        self.draw(target).polygon([(x * self.ss, y * self.ss) for x, y in points], fill=fill)

    def text(self, x, y, txt, size, fill, anchor="mm", tracking=0.0, target=None):
        """Text in Lexend; tracking is extra space between letters, in final pixels."""
        f = font(size * self.ss)
        d = self.draw(target)
        if not tracking:
            d.text((x * self.ss, y * self.ss), txt, font=f, fill=fill, anchor=anchor)
            return
        advances = [f.getlength(ch) + tracking * self.ss for ch in txt]
        total = sum(advances) - tracking * self.ss
        left = x * self.ss - {"l": 0, "m": total / 2, "r": total}[anchor[0]]
        for ch, adv in zip(txt, advances):
            d.text((left, y * self.ss), ch, font=f, fill=fill, anchor="l" + anchor[1])
            left += adv

    def gradient_rrect(self, x0, y0, x1, y1, radius, top, bottom):
        s = self.ss
        bx = [int(round(v * s)) for v in (x0, y0, x1, y1)]
        w, h = bx[2] - bx[0], bx[3] - bx[1]
        t = np.linspace(0.0, 1.0, h)[:, None, None]
        col = np.array(top, float)[None, None, :3] * (1 - t) + np.array(bottom, float)[None, None, :3] * t
        rgb = np.repeat(col, w, axis=1).astype(np.uint8)
        mask = Image.new("L", (w, h), 0)
        ImageDraw.Draw(mask).rounded_rectangle([0, 0, w - 1, h - 1], radius=radius * s, fill=255)
        tile = Image.fromarray(rgb, "RGB").convert("RGBA")
        tile.putalpha(mask)
        self.img.alpha_composite(tile, dest=(bx[0], bx[1]))

    def radial_disc(self, cx, cy, r, inner, outer, focus=(0.0, 0.0), target=None):
        """A disc shaded from inner (at the focus, offset in radii) to outer at the rim."""
        s = self.ss
        n = int(math.ceil(2 * r * s)) + 2
        x0, y0 = int(math.floor((cx - r) * s)) - 1, int(math.floor((cy - r) * s)) - 1
        yy, xx = np.mgrid[0:n, 0:n].astype(float)
        px, py = xx + x0 + 0.5, yy + y0 + 0.5
        d = np.hypot(px - cx * s, py - cy * s)
        fd = np.hypot(px - (cx + focus[0] * r) * s, py - (cy + focus[1] * r) * s)
        t = np.clip(fd / (r * s * (1 + math.hypot(*focus))), 0, 1)[..., None]
        inner = np.array(rgba(inner, inner[3] if len(inner) > 3 else 255), float)
        outer = np.array(rgba(outer, outer[3] if len(outer) > 3 else 255), float)
        col = inner * (1 - t) + outer * t
        col[..., 3] *= np.clip(r * s - d + 0.5, 0, 1)
        tile = Image.fromarray(np.clip(col, 0, 255).astype(np.uint8), "RGBA")
        (target if target is not None else self.img).alpha_composite(tile, dest=(x0, y0))

    def result(self):
        return self.img.resize((self.w, self.h), Image.LANCZOS)


def polar(cx, cy, r, deg):
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


# ---------------------------------------------------------------------------------------------
# Knobs. Every knob image is drawn pointing straight up: the look-and-feel turns it.

def knob_image(w, h, cap_inner, cap_outer, pointer, skirt=True, ring=None, dot_pointer=False, knurl=True):
    c = Canvas(w, h, ss=2)
    cx, cy = w / 2, h / 2
    r = min(w, h) / 2 * 0.96
    shadow = c.layer()
    c.ellipse(cx, cy + r * 0.03, r * 0.98, fill=(0, 0, 0, 150), target=shadow)
    c.put(shadow, blur=r * 0.02)
    cap_r = r
    if skirt:
        c.radial_disc(cx, cy, r, (58, 60, 66), (22, 23, 26), focus=(0, -0.3))
        if knurl:
            grooves = c.layer()
            for i in range(72):
                a = i * 5.0
                c.line([polar(cx, cy, r * 0.84, a), polar(cx, cy, r * 0.985, a)], (10, 10, 12, 150),
                       max(1.0, r * 0.012), target=grooves, round_caps=False)
            c.put(grooves)
        c.line([polar(cx, cy, r * 0.82, 0), polar(cx, cy, r * 0.97, 0)], rgba(pointer), r * 0.05)
        cap_r = r * 0.78
    if ring is not None:
        c.ellipse(cx, cy, cap_r * 1.03, outline=rgba(ring), width=r * 0.035)
    c.radial_disc(cx, cy, cap_r, cap_inner, cap_outer, focus=(-0.25, -0.35))
    c.ellipse(cx, cy, cap_r, outline=(255, 255, 255, 40), width=max(1.0, r * 0.012))
    if dot_pointer:
        px, py = polar(cx, cy, cap_r * 0.68, 0)
        c.ellipse(px, py, cap_r * 0.11, fill=rgba(pointer))
    else:
        c.line([polar(cx, cy, cap_r * 0.22, 0), polar(cx, cy, cap_r * 0.86, 0)], rgba(pointer), cap_r * 0.09)
    return c.result()


def shadow_image(size, colour, alpha, spread):
    c = Canvas(size, size, ss=2)
    layer = c.layer()
    c.ellipse(size / 2, size / 2, size * spread, fill=rgba(colour, alpha), target=layer)
    c.put(layer, blur=size * 0.09)
    return c.result()


# ---------------------------------------------------------------------------------------------
# Buttons and the delay selector.

def outlined_label(w, h, text, colour, stroke, radius_frac, text_frac, ss):
    """A button face: an outline, a faint fill and the caption, all in one colour.

    An off button is drawn as a flat grey silhouette of this image, so the caption has to be
    part of the opaque shape and the inside of the outline has to stay nearly clear.
    """
    c = Canvas(w, h, ss=ss)
    inset = stroke * 0.5 + min(w, h) * 0.06
    x0, y0, x1, y1 = inset, inset, w - inset, h - inset
    radius = (y1 - y0) * radius_frac
    c.rrect(x0, y0, x1, y1, radius, fill=rgba(colour, 28))
    c.rrect(x0, y0, x1, y1, radius, outline=rgba(colour), width=stroke)
    size = (y1 - y0) * text_frac
    max_w = (x1 - x0) - 2 * stroke - (y1 - y0) * 0.3
    while font(size).getlength(text) + 0.08 * size * (len(text) - 1) > max_w:
        size *= 0.95
    c.text(w / 2, h / 2, text, size, rgba(colour), tracking=0.08 * size)
    return c.result()


def toggle_image(on):
    w, h = 735, 424
    c = Canvas(w, h, ss=2)
    tr = (60, 112, 675, 312)
    radius = (tr[3] - tr[1]) / 2
    shadow = c.layer()
    c.rrect(tr[0], tr[1] + 10, tr[2], tr[3] + 10, radius, fill=(0, 0, 0, 160), target=shadow)
    c.put(shadow, blur=12)
    if on:
        c.gradient_rrect(*tr, radius, AMBER_LIGHT, AMBER_DEEP)
    else:
        c.gradient_rrect(*tr, radius, (30, 31, 35), (52, 54, 60))
    c.rrect(*tr, radius, outline=(0, 0, 0, 180), width=6)
    thumb_x = tr[2] - radius if on else tr[0] + radius
    c.radial_disc(thumb_x, h / 2, radius * 0.82, (236, 237, 240) if on else (150, 153, 160),
                  (170, 172, 178) if on else (80, 82, 88), focus=(-0.2, -0.4))
    mark_x = tr[0] + radius * 1.05 if on else tr[2] - radius * 1.05
    c.text(mark_x, h / 2, "ON" if on else "OFF", 72, (40, 26, 0, 230) if on else (140, 143, 150, 255))
    return c.result()


def delay_plate():
    w, h = 978, 554
    c = Canvas(w, h, ss=2)
    c.rrect(10, 60, w - 10, h - 50, 90, fill=(0, 0, 0, 200))
    c.gradient_rrect(24, 70, w - 24, h - 64, 80, (255, 206, 92), (232, 150, 8))
    sheen = c.layer()
    c.rrect(50, 86, w - 50, h * 0.45, 60, fill=(255, 255, 255, 45), target=sheen)
    c.put(sheen, blur=8)
    c.rrect(24, 70, w - 24, h - 64, 80, outline=(90, 55, 0, 255), width=8)
    return c.result()


def arrow_image(w, h, pointing_left, pressed):
    c = Canvas(w, h, ss=4 if w < 200 else 2)
    cx, cy = w * (0.44 if pointing_left else 0.56), h / 2
    r = min(w, h) * 0.34
    body = (70, 72, 80) if pressed else (40, 42, 47)
    c.radial_disc(cx, cy, r, mix(body, (255, 255, 255), 0.1), body, focus=(0, -0.4))
    c.ellipse(cx, cy, r, outline=(0, 0, 0, 200), width=r * 0.06)
    s = r * 0.5
    tip = AMBER_LIGHT if pressed else AMBER
    if pointing_left:
        pts = [(cx - s * 0.75, cy), (cx + s * 0.5, cy - s * 0.85), (cx + s * 0.5, cy + s * 0.85)]
    else:
        pts = [(cx + s * 0.75, cy), (cx - s * 0.5, cy - s * 0.85), (cx - s * 0.5, cy + s * 0.85)]
    c.polygon(pts, rgba(tip))
    return c.result()


# ---------------------------------------------------------------------------------------------
# Faces: a singer in headphones, from relaxed (0) to flat-out (6).

FACE_SIZES = [(412, 1058), (412, 1056), (470, 1056), (468, 1056), (470, 1056), (434, 1056), (526, 1058)]


def face_colour(k):
    calm, warm, hot = (132, 152, 182), AMBER, (255, 62, 30)
    return mix(calm, warm, k / 3) if k <= 3 else mix(warm, hot, (k - 3) / 3)


def comp_keep_out(h):
    """The Comp knob's disc, ring, ticks, numbers and caption as a circle in the coordinates of a face
    image of height h: centre x, centre y and radius.

    The main view draws a face at its left edge scaled to the view's height, so a face pixel lands on
    the background at 1058 / h times its position. 1.52 knob radii hold the numbers (at 1.4 radii)
    and the corners of the "COMP" caption below the knob (1.51 radii).
    """
    x, y, s = MAIN_KNOB
    to_face = h / H
    return (x + s / 2) * to_face, (y + s / 2) * to_face, 1.52 * s / 2 * to_face


def keep_out_mask(size, ss, h, feather):
    """An alpha factor, 0 inside the Comp knob's circle and within 2 px of the image border, rising
    to 1 over the feather width (final pixels) outside them."""
    w_ss, h_ss = size
    kx, ky, kr = comp_keep_out(h)
    yy, xx = np.mgrid[0:h_ss, 0:w_ss].astype(float)
    px, py = (xx + 0.5) / ss, (yy + 0.5) / ss
    from_knob = np.hypot(px - kx, py - ky) - kr - 4
    from_border = np.minimum(np.minimum(px, w_ss / ss - px), np.minimum(py, h_ss / ss - py)) - 2
    return np.clip(np.minimum(from_knob, from_border) / feather, 0, 1)


def sound_wave_span(k, w, h, mouth, radius, width):
    """The widest span of directions (degrees clockwise from twelve o'clock, about the lower-right
    diagonal) for which an arc of this radius round the mouth stays 12 px clear of the Comp knob's
    circle and of the image border; None when no span of at least 24 degrees fits."""
    kx, ky, kr = comp_keep_out(h)
    clear = width / 2 + 12

    def fits(deg):
        px, py = polar(mouth[0], mouth[1], radius, deg)
        return (math.hypot(px - kx, py - ky) >= kr + clear and clear <= px <= w - clear
                and clear <= py <= h - clear)

    centre, half = 142, 0
    while half < 26 and fits(centre - half - 1) and fits(centre + half + 1):
        half += 1
    return (centre - half, centre + half) if half >= 12 else None


def face_image(k, w, h):
    c = Canvas(w, h, ss=2)
    t = k / 6
    col = face_colour(k)
    cx, cy = 196, h / 2

    # The glow fades out before the Comp knob and the image border, so it never tints the knob or
    # ends in a hard edge at the window's side.
    aura = c.layer()
    c.ellipse(cx, cy, 150 + 18 * k, 180 + 18 * k, fill=rgba(col, 18 + 20 * k), target=aura)
    aura = np.asarray(aura.filter(ImageFilter.GaussianBlur((40 + 5 * k) * c.ss)), dtype=float).copy()
    aura[..., 3] *= keep_out_mask(c.img.size, c.ss, h, 60) ** 2
    c.img.alpha_composite(Image.fromarray(aura.astype(np.uint8), "RGBA"))

    # Sound waves leave the mouth downwards to the right, where they pass below the Comp knob's
    # numbers and caption; louder faces send more of them.
    mouth = (cx + 20, cy + 72)
    for i in range(k):
        r = 140 + 28 * i
        span = sound_wave_span(k, w, h, mouth, r, 7)
        if span is None:
            break
        c.arc(mouth[0], mouth[1], r, span[0], span[1], rgba(col, int(220 - 25 * i)), 7)

    c.arc(cx, cy - 8, 148, 244, 476, (70, 73, 80, 255), 16)
    for side in (-1, 1):
        c.rrect(cx + side * 142 - 22, cy - 40, cx + side * 142 + 22, cy + 52, 18, fill=(52, 54, 60, 255),
                outline=rgba(col), width=4)

    c.radial_disc(cx, cy, 122, (40, 41, 46), (22, 23, 26), focus=(-0.2, -0.3))
    c.ellipse(cx, cy, 122, 150, fill=(28, 29, 33, 255))
    c.radial_disc(cx, cy - 10, 110, (42, 43, 49, 255), (28, 29, 33, 0), focus=(-0.2, -0.4))
    c.ellipse(cx, cy, 122, 150, outline=rgba(col), width=6)

    brow_y = cy - 62
    for side in (-1, 1):
        outer = (cx + side * 82, brow_y - 4 - 8 * t)
        inner = (cx + side * 24, brow_y + 2 + 18 * t)
        c.line([outer, inner], rgba(col), 7)

    eye_y = cy - 26
    for side in (-1, 1):
        ex = cx + side * 48
        if k <= 1:
            c.arc(ex, eye_y - 8, 17, 115, 245, rgba(col), 6)
        elif k <= 4:
            ry = 5 + 3 * (k - 1)
            c.ellipse(ex, eye_y, 15, ry, fill=rgba(col))
            c.ellipse(ex, eye_y, 6, min(ry, 6), fill=(20, 20, 24, 255))
        else:
            d = -side
            c.line([(ex - d * 16, eye_y - 12), (ex + d * 10, eye_y), (ex - d * 16, eye_y + 12)], rgba(col), 6)

    my = cy + 72
    if k == 0:
        c.arc(cx, my - 24, 30, 120, 240, rgba(col), 6)
    else:
        mw, mh = 18 + 9 * k, 6 + 15 * k
        c.ellipse(cx, my + mh * 0.25, mw, mh, fill=(86, 14, 14, 255), outline=rgba(col), width=6)
        if k >= 3:
            c.ellipse(cx, my + mh * 0.25 + mh * 0.55, mw * 0.55, mh * 0.3, fill=(170, 50, 50, 255))

    # Strain marks fan out over the headband, inside the image: at the sides they ran off its left
    # edge.
    if k >= 5:
        for side in (-1, 1):
            for j in range(k - 3):
                deg = side * (30 + 15 * j)
                c.line([polar(cx, cy - 8, 172, deg), polar(cx, cy - 8, 198, deg)], rgba(col, 200), 5)
    if k == 6:
        c.polygon([(cx + 92, cy - 112), (cx + 80, cy - 88), (cx + 104, cy - 88)], rgba((120, 190, 255)))
        c.ellipse(cx + 92, cy - 86, 12, fill=rgba((120, 190, 255)))
    return c.result()


# ---------------------------------------------------------------------------------------------
# Background and bypass overlay.

W, H = 1806, 1058


def knob_square(fx, fy, sw, sh):
    s = min(sw * W, sh * H)
    return fx * W, fy * H, s


MAIN_KNOB = knob_square(0.262525, 0.332462, 0.19795, 0.345075)
EQ_KNOBS = [(knob_square(x, 0.11576, 0.04588, 0.07998), name)
            for x, name in ((0.60056, "EQ-Low"), (0.70706, "EQ-Mid"), (0.81306, "EQ-Hi"), (0.91956, "EQ-Air"))]
FX_KNOBS = [(knob_square(x, 0.291645, 0.04366, 0.07611), name)
            for x, name in ((0.59617, "De-ess"), (0.67817, "Drive"), (0.75987, "Phone"), (0.84177, "Doubler"),
                            (0.92507, "Chorus"))]
DELAY_MIX = knob_square(0.61167, 0.605645, 0.04366, 0.07611)
DELAY_FEEDBACK = knob_square(0.74572, 0.59042, 0.03256, 0.05676)
DELAY_FILTER = knob_square(0.74572, 0.67002, 0.03256, 0.05676)
REVERB_KNOBS = [knob_square(x, 0.771945, 0.04366, 0.07611) for x in (0.59617, 0.70367, 0.81097, 0.91707)]
IN_KNOB = knob_square(0.31718, 0.94508, 0.02664, 0.04644)
OUT_KNOB = knob_square(0.68018, 0.94508, 0.02664, 0.04644)


def section_rect(cx, cy, k):
    bw, bh = 0.106 * W, 0.13 * H
    return cx * W - bw / 2, cy * H + k * bh - bh / 2, cx * W + bw / 2, cy * H + k * bh + bh / 2


SECTIONS = {"EQ": section_rect(0.5205, 0.159, 0.1), "FX": section_rect(0.5458, 0.329, 0.134),
            "DLY": section_rect(0.553, 0.647, 0.125), "REV": section_rect(0.528, 0.811, 0.17)}
POWER_ZONE = (int(0.65 * W), int(0.43 * H), int(0.65 * W) + int(0.2 * W), int(0.43 * H) + int(0.14 * H))
LOGO = (782 / 903 * W, 277 / 529 * H, 871 / 903 * W, 303 / 529 * H)
PRESET_STRIP = (555 / 903 * W, 9 / 529 * H, 894 / 903 * W, 38 / 529 * H)
IN_METER = (11 / 903 * W, 510 / 529 * H, 280 / 903 * W, 519 / 529 * H)
OUT_METER = (646 / 903 * W, 510 / 529 * H, 894 / 903 * W, 519 / 529 * H)


def knob_well(c, square, sweep, ticks=11, label=None, label_below=True):
    x, y, s = square
    cx, cy, r = x + s / 2, y + s / 2, s / 2
    c.ellipse(cx, cy + 2, r * 1.12, fill=(0, 0, 0, 120))
    c.ellipse(cx, cy, r * 1.1, fill=rgba(WELL), outline=(72, 75, 83, 255), width=1.5)
    for i in range(ticks):
        a = -sweep + 2 * sweep * i / (ticks - 1)
        px, py = polar(cx, cy, r * 1.24, a)
        c.ellipse(px, py, max(1.6, r * 0.035), fill=rgba(AMBER, 110 + 140 * i // (ticks - 1)))
    if label:
        c.text(cx, y + s + r * 0.42 + 12, label, 21, rgba(TEXT), tracking=0.6)


def power_panel(c, bypassed):
    x0, y0, x1, y1 = POWER_ZONE
    c.gradient_rrect(x0 + 6, y0 + 6, x1 - 6, y1 - 6, 26, (24, 25, 29), (36, 38, 43))
    c.rrect(x0 + 6, y0 + 6, x1 - 6, y1 - 6, 26, outline=(80, 83, 92, 255), width=2)
    bx, by, br = x0 + 80, (y0 + y1) / 2, 46
    col = (110, 112, 120) if bypassed else AMBER
    if not bypassed:
        glow = c.layer()
        c.ellipse(bx, by, br + 10, fill=rgba(AMBER, 120), target=glow)
        c.put(glow, blur=14)
    c.radial_disc(bx, by, br, (62, 64, 70), (26, 27, 31), focus=(-0.2, -0.4))
    c.ellipse(bx, by, br, outline=rgba(col), width=4)
    c.arc(bx, by + 2, 22, 35, 325, rgba(col), 6)
    c.line([(bx, by - 26), (bx, by - 2)], rgba(col), 6)
    c.text(x0 + 150, by - 16, "POWER", 30, rgba(TEXT), anchor="lm", tracking=4)
    state = "BYPASSED" if bypassed else "ACTIVE"
    c.text(x0 + 150, by + 24, state, 20, rgba((255, 96, 72) if bypassed else AMBER), anchor="lm", tracking=3)


def background():
    c = Canvas(W, H, ss=2)
    c.gradient_rrect(0, 0, W, H, 0, (32, 33, 38), (13, 14, 16))

    stage = c.layer()
    c.ellipse(230, 540, 330, 420, fill=(120, 60, 10, 60), target=stage)
    c.ellipse(660, 530, 260, fill=(255, 175, 6, 22), target=stage)
    c.put(stage, blur=90)

    c.text(40, 56, "BRELVA", 62, rgba(AMBER), anchor="lm", tracking=10)
    c.text(42, 104, "VOCAL CHANNEL STRIP", 19, rgba(TEXT_DIM), anchor="lm", tracking=5)

    x, y, s = MAIN_KNOB
    cx, cy, r = x + s / 2, y + s / 2, s / 2
    c.ellipse(cx, cy + 8, r + 30, fill=(0, 0, 0, 170))
    c.radial_disc(cx, cy, r + 24, (28, 29, 33), (10, 10, 12))
    c.ellipse(cx, cy, r + 24, outline=(78, 81, 90, 255), width=2)
    for i in range(31):
        a = -148.5 + 297 * i / 30
        major = i % 6 == 0
        c.line([polar(cx, cy, r + 32, a), polar(cx, cy, r + (50 if major else 42), a)],
               rgba(mix((120, 90, 40), AMBER, i / 30), 255), 4 if major else 2.5)
    for i, n in enumerate(range(0, 11, 2)):
        px, py = polar(cx, cy, r + 72, -148.5 + 59.4 * i)
        c.text(px, py, str(n), 21, rgba(TEXT_DIM))
    c.text(cx, y + s + 70, "COMP", 34, rgba(TEXT), tracking=8)

    x0, y0, x1, y1 = PRESET_STRIP
    c.rrect(x0 - 4, y0 - 3, x1 + 4, y1 + 3, (y1 - y0) / 2 + 3, fill=(6, 6, 8, 255), outline=(70, 73, 81, 255),
            width=2)

    def panel(x0, y0, x1, y1, title_rect):
        c.rrect(x0, y0 + 4, x1, y1 + 6, 22, fill=(0, 0, 0, 140))
        c.gradient_rrect(x0, y0, x1, y1, 20, PANEL_TOP, PANEL_BOTTOM)
        c.rrect(x0, y0, x1, y1, 20, outline=rgba(PANEL_EDGE), width=2)
        bx0, by0, bx1, by1 = title_rect
        c.rrect(bx0 + 4, by0 + 6, bx1 - 4, by1 - 6, 18, fill=(18, 19, 22, 255))

    right = 1792
    eq, fx, dly, rev = SECTIONS["EQ"], SECTIONS["FX"], SECTIONS["DLY"], SECTIONS["REV"]
    panel(eq[0] - 12, 92, right, 264, eq)
    panel(fx[0] - 12, 282, right, 448, fx)
    panel(dly[0] - 12, 614, right, 794, dly)
    panel(rev[0] - 12, 804, right, 976, rev)

    for square, name in EQ_KNOBS:
        knob_well(c, square, 151.875, label=name)
    for square, name in FX_KNOBS:
        knob_well(c, square, 151.875, label=name)
    knob_well(c, DELAY_MIX, 151.875, label="Mix")
    for square, name in ((DELAY_FEEDBACK, "Feedback"), (DELAY_FILTER, "Filter")):
        knob_well(c, square, 151.875, ticks=7)
        x, y, s = square
        c.text(x + s + 18, y + s / 2, name, 20, rgba(TEXT), anchor="lm", tracking=0.3)
    for square in REVERB_KNOBS:
        knob_well(c, square, 151.875)

    u = 0.064 * H * 0.8
    sel_x = 0.925 * W - 10 / 903 * W - 2 * u
    sel_y = 0.647 * H - 0.033 * H * 0.5 - 0.34 * 4 * u * 0.5
    c.rrect(sel_x - 6, sel_y - 4, sel_x + 4 * u + 6, sel_y + 0.34 * 4 * u + 4, 22, fill=(14, 15, 18, 255))
    pp_left = 0.925 * W + 18 / 903 * W - 0.9 * u
    pp_top = 0.033 * H * 1.7 + 0.647 * H - 0.9 * u
    c.text(pp_left - 6, pp_top + 0.9 * u, "Ping-Pong", 21, rgba(TEXT), anchor="rm", tracking=0.6)

    power_panel(c, bypassed=False)

    lx0, ly0, lx1, ly1 = LOGO
    c.rrect(lx0, ly0, lx1, ly1, (ly1 - ly0) / 2, fill=(20, 21, 24, 255), outline=rgba(AMBER, 160), width=2)
    c.ellipse(lx0 + 26, (ly0 + ly1) / 2, 11, fill=rgba(AMBER))
    c.ellipse(lx0 + 26, (ly0 + ly1) / 2, 5, fill=(20, 21, 24, 255))
    c.text(lx0 + 46, (ly0 + ly1) / 2 + 1, "Tolvo", 30, rgba(TEXT), anchor="lm", tracking=2)

    for meter, name, anchor_x, anchor in ((IN_METER, "INPUT", IN_METER[0], "lm"),
                                          (OUT_METER, "OUTPUT", OUT_METER[2], "rm")):
        x0, y0, x1, y1 = meter
        c.rrect(x0 - 4, y0 - 4, x1 + 4, y1 + 4, (y1 - y0) / 2 + 4, fill=(5, 5, 6, 255), outline=(66, 69, 77, 255),
                width=1.5)
        for i in range(6):
            u_frac = i / 5
            tx = x0 + (x1 - x0) * (u_frac if anchor == "lm" else 1 - u_frac)
            c.line([(tx, y0 - 16), (tx, y0 - 9)], rgba(TEXT_DIM), 2, round_caps=False)
        c.text(anchor_x, y0 - 34, name, 19, rgba(TEXT_DIM), anchor=anchor, tracking=3)
    for square, name in ((IN_KNOB, "In Gain"), (OUT_KNOB, "Out Gain")):
        x, y, s = square
        c.ellipse(x + s / 2, y + s / 2, s / 2 * 1.16, fill=rgba(WELL), outline=(72, 75, 83, 255), width=1.5)
        c.text(x + s / 2, y - 16, name, 19, rgba(TEXT))
    return c.result()


def bypassed_overlay():
    w, h = 1807, 1059
    c = Canvas(w, h, ss=2, fill=(6, 6, 8, 178))
    power_panel(c, bypassed=True)
    return c.result()


# ---------------------------------------------------------------------------------------------

def main(out_dir):
    out = pathlib.Path(out_dir)
    images = {
        "background.png": background(),
        "bypassed.png": bypassed_overlay(),
        "rotary_small_off.png": knob_image(76, 76, (66, 68, 74), (34, 35, 39), (120, 123, 130), skirt=False),
        "rotary_small.png": knob_image(76, 76, (66, 68, 74), (34, 35, 39), AMBER, skirt=False, ring=AMBER),
        "shadow_off.png": shadow_image(68, (0, 0, 0), 200, 0.36),
        "shadow_on.png": shadow_image(68, (110, 60, 0), 210, 0.38),
        "button_on.png": toggle_image(True),
        "button_off.png": toggle_image(False),
    }
    for k, (w, h) in enumerate(FACE_SIZES):
        images[f"face_{k}.png"] = face_image(k, w, h)
    for key, caption in (("DLY", "DELAY"), ("EQ", "EQ"), ("FX", "FX"), ("REV", "REVERB")):
        images[f"{key}_over.png"] = outlined_label(1521, 1160, caption, AMBER_LIGHT, 44, 0.32, 0.42, 2)
        images[f"{key}_on.png"] = outlined_label(1521, 1160, caption, AMBER, 44, 0.32, 0.42, 2)
    for key, caption in (("big", "BIG"), ("lush", "LUSH"), ("short", "SHORT"), ("small", "SMALL")):
        images[f"{key}_ON.png"] = outlined_label(88, 52, caption, AMBER, 2.5, 0.5, 0.48, 6)
    images["knob_1_jaune.png"] = knob_image(660, 658, (255, 206, 84), AMBER_DEEP, (28, 24, 20))
    images["knob_2_gris.png"] = knob_image(629, 626, (128, 131, 138), (66, 68, 74), (226, 228, 232))
    images["knob_2_jaune.png"] = knob_image(629, 626, (255, 206, 84), AMBER_DEEP, (28, 24, 20))
    images["knob_3_gris.png"] = knob_image(478, 470, (120, 123, 130), (60, 62, 68), (230, 232, 236), skirt=False,
                                           ring=(90, 93, 100), dot_pointer=True)
    images["knob_3_jaune.png"] = knob_image(478, 470, (255, 206, 84), AMBER_DEEP, (28, 24, 20), skirt=False,
                                            ring=(120, 80, 0), dot_pointer=True)
    images["knob_4.png"] = knob_image(512, 512, (96, 99, 106), (38, 39, 43), (240, 241, 244), knurl=False)
    images["knob_5.png"] = knob_image(352, 352, (70, 72, 79), (26, 27, 31), AMBER, ring=AMBER)
    images["delay_label.png"] = delay_plate()
    images["delay_left_down.png"] = arrow_image(121, 140, True, True)
    images["delay_left_up.png"] = arrow_image(479, 554, True, False)
    images["delay_right_down.png"] = arrow_image(120, 140, False, True)
    images["delay_right_up.png"] = arrow_image(493, 554, False, False)

    for name, img in images.items():
        assert img.mode == "RGBA"
        img.save(out / name, optimize=True)
        print(name, img.size)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else HERE.parent)
