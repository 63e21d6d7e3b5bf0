#!/usr/bin/python3
"""Draws the launcher's skin pictures into resources/.

Writes:
  dlqbg.png        1199 x 703 background of the login screen, 8-bit palette PNG with tRNS
  closeup.png, closedown.png, closeover.png   29 x 55 close button (normal, pressed, hover)
  miniup.png,  minidown.png,  miniover.png    29 x 56 minimise button
  g{menu,tray,min,max,restore,close}{up,down,over}.png   18 x 18 title-bar buttons of the
                   game window (normal, pressed, hover)
  gameicon.png     24 x 24 title icon of the game window (the application icon at that size)
  mainicon.ico     application icon, 16/24/32/48/64 (32-bit BMP) and 256 (PNG)
  mainicon.png     256 x 256 icon for Linux
  desktopani.gif   89 x 54 desktop figure: 10 frames of 100 ms, looping (the crest bobbing on
                   a night plaque while a glint runs over the name)

The build never runs this script; its output is committed. To draw the pictures again after a
change, on a Debian machine:

  apt-get install -y python3-pil fonts-noto-cjk
  /usr/bin/python3 resources/draw/draw_skin.py            # writes next to resources/draw/
  /usr/bin/python3 resources/draw/draw_skin.py --out DIR  # or into another folder
  /usr/bin/python3 resources/draw/draw_skin.py --only desktopani  # one picture alone

The drawing is deterministic (fixed random seed), so an unchanged script gives the same pictures.
Geometry that the launcher depends on (keep in step with the login window's layout):
  browser area   x=299 y=189 w=847 h=487   (covered by the login page)
  close button   x=1144 y=198, 29 x 55
  minimise       x=1144 y=259, 29 x 56
"""

import argparse
import math
import os
import random
import struct
import sys
from io import BytesIO

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/opentype/noto"
SERIF_BOLD = os.path.join(FONT_DIR, "NotoSerifCJK-Bold.ttc")
SERIF_REGULAR = os.path.join(FONT_DIR, "NotoSerifCJK-Regular.ttc")
SC_FACE = 2  # face index of the Simplified Chinese fonts inside the collections

W, H = 1199, 703
BROWSER = (299, 189, 847, 487)
CLOSE_BUTTON = (1144, 198, 29, 55)
MINI_BUTTON = (1144, 259, 29, 56)
S = 2  # the background is drawn at twice its size and scaled down, for smooth edges

# Palette: night blue, star gold, sea teal.
NIGHT_TOP = (27, 33, 82)
NIGHT_MID = (14, 19, 53)
NIGHT_LOW = (7, 10, 30)
GOLD_LIGHT = (255, 240, 196)
GOLD = (226, 176, 74)
GOLD_DARK = (150, 102, 34)
GOLD_LINE = (201, 160, 74)
TEAL = (80, 196, 230)
VIOLET = (104, 72, 190)


# ----------------------------------------------------------------------------- helpers


def font(path, size):
    return ImageFont.truetype(path, size, index=SC_FACE)


def solid(size, color, alpha=255):
    return Image.new("RGBA", size, tuple(color[:3]) + (alpha,))


def vertical_gradient(size, stops):
    """RGBA image with a top-to-bottom gradient through (position 0..1, colour) stops."""
    w, h = size
    column = Image.new("RGBA", (1, h))
    px = column.load()
    for y in range(h):
        t = y / max(1, h - 1)
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= t <= p1:
                f = 0.0 if p1 == p0 else (t - p0) / (p1 - p0)
                px[0, y] = tuple(round(a + (b - a) * f) for a, b in zip(c0, c1)) + (255,) \
                    if len(c0) == 3 else tuple(round(a + (b - a) * f) for a, b in zip(c0, c1))
                break
    return column.resize((w, h), Image.NEAREST)


def paint(base, mask, fill, opacity=1.0):
    """Composites fill (a colour or an RGBA image of base's size) onto base through mask."""
    if isinstance(fill, tuple):
        layer = solid(base.size, fill)
    else:
        layer = fill.copy()
    alpha = ImageChops.multiply(layer.getchannel("A"), mask)
    if opacity < 1.0:
        alpha = alpha.point(lambda v: round(v * opacity))
    layer.putalpha(alpha)
    base.alpha_composite(layer)


def glow(base, mask, color, radius, strength=1.0):
    """A soft halo of colour around the mask."""
    blurred = mask.filter(ImageFilter.GaussianBlur(radius))
    if strength != 1.0:
        blurred = blurred.point(lambda v: min(255, round(v * strength)))
    paint(base, blurred, color)


def new_mask(size):
    return Image.new("L", size, 0)


def scaled(box, k):
    return tuple(round(v * k) for v in box)


def star_polygon(cx, cy, outer, inner, points, rotation=-math.pi / 2):
    pts = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = rotation + i * math.pi / points
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def faceted_star(draw, cx, cy, long_r, short_r, waist, light, dark, rotation=-math.pi / 2,
                 points=4):
    """A star whose rays are split into a lit and a shaded half, like a cut gem."""
    for i in range(points):
        a = rotation + i * 2 * math.pi / points
        r = long_r if i % 2 == 0 else short_r
        tip = (cx + r * math.cos(a), cy + r * math.sin(a))
        left = (cx + waist * math.cos(a - math.pi / points), cy + waist * math.sin(a - math.pi / points))
        right = (cx + waist * math.cos(a + math.pi / points), cy + waist * math.sin(a + math.pi / points))
        draw.polygon([(cx, cy), left, tip], fill=light)
        draw.polygon([(cx, cy), tip, right], fill=dark)


def sparkle(base, x, y, r, color=(255, 255, 255), core=255):
    """A four-ray glint for the brightest stars."""
    m = new_mask(base.size)
    d = ImageDraw.Draw(m)
    d.polygon(star_polygon(x, y, r, r * 0.12, 4), fill=core)
    d.polygon(star_polygon(x, y, r * 0.45, r * 0.08, 4, rotation=-math.pi / 4), fill=core // 2)
    glow(base, m, color, max(1, r * 0.25), 1.2)
    paint(base, m, color)


# ----------------------------------------------------------------------------- emblem


def draw_emblem(size, detail=True):
    """The game's crest: a star in a gold ring over a night disc with a wave. RGBA, square."""
    k = 4  # drawn larger, scaled down
    n = size * k
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    c = n / 2
    ring_outer = n * (0.47 if detail else 0.48)
    ring_width = n * (0.055 if detail else 0.09)
    disc_r = ring_outer - ring_width

    # Disc: a night sky, lighter towards the middle.
    disc = new_mask((n, n))
    ImageDraw.Draw(disc).ellipse((c - disc_r, c - disc_r, c + disc_r, c + disc_r), fill=255)
    radial = Image.radial_gradient("L").resize((n, n))
    sky = Image.composite(solid((n, n), (10, 14, 44)), solid((n, n), (44, 58, 128)),
                          radial.point(lambda v: min(255, round(v * 1.5))))
    paint(img, disc, sky)

    if detail:
        # A few stars in the disc.
        rnd = random.Random(7)
        stars = new_mask((n, n))
        sd = ImageDraw.Draw(stars)
        for _ in range(40):
            a = rnd.uniform(0, 2 * math.pi)
            r = disc_r * math.sqrt(rnd.uniform(0.1, 0.9))
            x, y = c + r * math.cos(a), c + r * math.sin(a)
            s = rnd.uniform(0.4, 1.1) * n / 256
            sd.ellipse((x - s, y - s, x + s, y + s), fill=rnd.randint(120, 255))
        paint(img, ImageChops.multiply(stars, disc), (220, 230, 255))

        # The wave (澜) across the lower disc: two teal crests.
        waves = new_mask((n, n))
        wd = ImageDraw.Draw(waves)
        for i, (dy, width) in enumerate(((0.22, 0.022), (0.31, 0.016))):
            y0 = c + disc_r * dy
            pts = []
            for j in range(0, 101):
                t = j / 100
                x = c - disc_r + 2 * disc_r * t
                y = y0 - math.sin(t * math.pi * 3 + i) * disc_r * 0.06
                pts.append((x, y))
            wd.line(pts, fill=255, width=max(1, round(n * width)), joint="curve")
        paint(img, ImageChops.multiply(waves, disc), TEAL, 0.85)

        # A thin inner ring with eight marks, like a star compass.
        inner = new_mask((n, n))
        idraw = ImageDraw.Draw(inner)
        r2 = disc_r * 0.86
        idraw.ellipse((c - r2, c - r2, c + r2, c + r2), outline=255, width=max(1, round(n * 0.006)))
        for i in range(8):
            a = i * math.pi / 4
            x, y = c + r2 * math.cos(a), c + r2 * math.sin(a)
            m = n * 0.014
            idraw.polygon([(x, y - m), (x + m, y), (x, y + m), (x - m, y)], fill=255)
        paint(img, inner, GOLD, 0.8)

    # Gold ring with a dark rim on both sides.
    ring = new_mask((n, n))
    rd = ImageDraw.Draw(ring)
    rd.ellipse((c - ring_outer, c - ring_outer, c + ring_outer, c + ring_outer), fill=255)
    rd.ellipse((c - disc_r, c - disc_r, c + disc_r, c + disc_r), fill=0)
    gold = vertical_gradient((n, n), [(0, GOLD_LIGHT), (0.45, GOLD), (1, GOLD_DARK)])
    edge = new_mask((n, n))
    ed = ImageDraw.Draw(edge)
    lw = max(1, round(n * 0.008))
    ed.ellipse((c - ring_outer, c - ring_outer, c + ring_outer, c + ring_outer), outline=255,
               width=lw)
    ed.ellipse((c - disc_r, c - disc_r, c + disc_r, c + disc_r), outline=255, width=lw)
    paint(img, ring, gold)
    paint(img, edge, (60, 36, 8), 0.9)

    # The star: long rays up/down/left/right, short diagonal rays behind.
    star = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    sd = ImageDraw.Draw(star)
    long_r = disc_r * (0.92 if detail else 0.98)
    # Small icons get stouter rays so the star still reads at 16 pixels.
    waist = 0.16 if detail else 0.24
    faceted_star(sd, c, c, long_r * 0.55, long_r * 0.55, long_r * waist * 0.65, (236, 214, 160),
                 (170, 128, 52), rotation=-math.pi / 4)
    faceted_star(sd, c, c, long_r, long_r * 0.82, long_r * waist, GOLD_LIGHT, GOLD)
    shadow = star.getchannel("A").filter(ImageFilter.GaussianBlur(n * 0.02))
    paint(img, shadow, (0, 0, 0), 0.6)
    if detail:
        glow(img, star.getchannel("A"), (255, 226, 150), n * 0.03, 0.7)
    img.alpha_composite(star)
    # A bright core.
    core = new_mask((n, n))
    cr = long_r * 0.07
    ImageDraw.Draw(core).ellipse((c - cr, c - cr, c + cr, c + cr), fill=255)
    glow(img, core, (255, 255, 255), n * 0.02, 1.5)
    paint(img, core, (255, 255, 240))

    return img.resize((size, size), Image.LANCZOS)


# ----------------------------------------------------------------------------- background


def panel_mask(size, k, grow=0):
    """The panel's rounded shape, grown outwards by grow (1x pixels)."""
    m = new_mask(size)
    x0, y0, x1, y1 = PANEL
    r = PANEL_RADIUS + grow
    ImageDraw.Draw(m).rounded_rectangle(
        scaled((x0 - grow, y0 - grow, x1 + grow, y1 + grow), k), radius=round(r * k), fill=255)
    return m


PANEL = (14, 62, 1185, 691)
PANEL_RADIUS = 24
EMBLEM_CENTRE = (150, 106)
EMBLEM_RADIUS = 94
DOCK = (1138, 192, 1176, 321)  # quiet place behind the two buttons


def draw_background():
    k = S
    size = (W * k, H * k)
    bg = Image.new("RGBA", size, (0, 0, 0, 0))

    body = panel_mask(size, k)
    emblem_disc = new_mask(size)
    ex, ey = EMBLEM_CENTRE
    er = EMBLEM_RADIUS
    ImageDraw.Draw(emblem_disc).ellipse(scaled((ex - er, ey - er, ex + er, ey + er), k), fill=255)
    shape = ImageChops.lighter(body, emblem_disc)

    # Outer halo and a translucent glass rim: the panel fades into the desktop.
    halo = shape.filter(ImageFilter.GaussianBlur(7 * k))
    paint(bg, halo, (40, 90, 170), 0.55)
    rim = ImageChops.lighter(panel_mask(size, k, grow=5), emblem_disc)
    paint(bg, rim, (12, 16, 44), 0.62)

    # Night sky with nebulae and stars.
    sky = vertical_gradient(size, [(0, NIGHT_TOP), (0.45, NIGHT_MID), (1, NIGHT_LOW)])
    nebula = Image.new("RGBA", size, (0, 0, 0, 0))
    for (x, y, rx, ry, color, alpha) in [
        (170, 330, 210, 150, VIOLET, 120),
        (90, 560, 190, 120, (30, 110, 160), 110),
        (620, 110, 260, 70, VIOLET, 90),
        (960, 120, 220, 80, (40, 90, 170), 100),
        (1165, 560, 90, 200, (60, 50, 150), 90),
    ]:
        m = new_mask(size)
        ImageDraw.Draw(m).ellipse(scaled((x - rx, y - ry, x + rx, y + ry), k), fill=alpha)
        paint(nebula, m.filter(ImageFilter.GaussianBlur(60 * k)), color)
    sky.alpha_composite(nebula)

    rnd = random.Random(6072)
    stars = new_mask(size)
    sdraw = ImageDraw.Draw(stars)
    bx, by, bw, bh = BROWSER
    sparkles = []
    for _ in range(520):
        x = rnd.uniform(PANEL[0], PANEL[2])
        y = rnd.uniform(0, PANEL[3])
        if bx - 6 < x < bx + bw + 6 and by - 6 < y < by + bh + 6:
            continue
        if DOCK[0] - 4 < x < DOCK[2] + 4 and DOCK[1] - 4 < y < DOCK[3] + 4:
            continue
        r = rnd.choice([0.5, 0.6, 0.7, 0.8, 1.0, 1.2])
        sdraw.ellipse(scaled((x - r, y - r, x + r, y + r), k), fill=rnd.randint(90, 255))
        if rnd.random() < 0.03:
            sparkles.append((x, y, rnd.uniform(4, 7)))
    paint(sky, stars, (225, 232, 255))
    for x, y, r in sparkles:
        sparkle(sky, x * k, y * k, r * k, (235, 240, 255))

    draw_constellation(sky, k)
    draw_moon(sky, k)
    draw_landscape(sky, k)
    paint(bg, shape, sky)

    # Double gold frame with corner ornaments.
    frame = new_mask(size)
    fd = ImageDraw.Draw(frame)
    x0, y0, x1, y1 = PANEL
    fd.rounded_rectangle(scaled((x0 + 1, y0 + 1, x1 - 1, y1 - 1), k), radius=PANEL_RADIUS * k,
                         outline=255, width=round(2 * k))
    fd.rounded_rectangle(scaled((x0 + 7, y0 + 7, x1 - 7, y1 - 7), k),
                         radius=(PANEL_RADIUS - 6) * k, outline=170, width=max(1, k // 2 + 1))
    # Break the frame where the emblem overlaps it.
    fd.ellipse(scaled((ex - er - 6, ey - er - 6, ex + er + 6, ey + er + 6), k), fill=0)
    for (cx, cy) in [(x0 + 7, y1 - 7), (x1 - 7, y0 + 7), (x1 - 7, y1 - 7)]:
        d = 9
        fd.polygon(scaled((cx, cy - d, cx + d, cy, cx, cy + d, cx - d, cy), k), fill=255)
        fd.polygon(scaled((cx, cy - d + 4, cx + d - 4, cy, cx, cy + d - 4, cx - d + 4, cy), k),
                   fill=0)
    # Small diamonds on the middle of the long edges.
    for (cx, cy) in [((x0 + x1) / 2, y1 - 1), (x1 - 1, (y0 + y1) / 2 + 150)]:
        d = 6
        fd.polygon(scaled((cx, cy - d, cx + d, cy, cx, cy + d, cx - d, cy), k), fill=255)
    glow(bg, frame, (255, 210, 120), 3 * k, 0.5)
    paint(bg, frame, vertical_gradient(size, [(0, GOLD_LIGHT), (0.5, GOLD_LINE),
                                              (1, GOLD_DARK)]))

    draw_browser_frame(bg, k)
    draw_dock(bg, k)
    draw_title(bg, k)

    # The crest, breaking out of the panel's top-left corner.
    crest = draw_emblem(2 * er * k)
    halo = new_mask(size)
    ImageDraw.Draw(halo).ellipse(scaled((ex - er, ey - er, ex + er, ey + er), k), fill=255)
    glow(bg, halo, (255, 205, 110), 10 * k, 0.55)
    bg.alpha_composite(crest, (round((ex - er) * k), round((ey - er) * k)))

    # The halo's faintest tail becomes fully transparent: where a desktop cannot blend, only
    # fully transparent pixels are cut away, and a wide band of near-invisible pixels would show.
    out = bg.resize((W, H), Image.LANCZOS)
    out.putalpha(out.getchannel("A").point(lambda v: 0 if v < 12 else v))
    return out


def draw_constellation(img, k):
    """A constellation across the header, right of the title."""
    pts = [(812, 96), (858, 78), (905, 104), (951, 86), (996, 122), (1034, 98)]
    lines = new_mask(img.size)
    d = ImageDraw.Draw(lines)
    d.line([scaled(p, k) for p in pts], fill=110, width=max(1, k // 2 + 1))
    d.line([scaled(pts[2], k), scaled((918, 152), k), scaled((968, 160), k)], fill=90,
           width=max(1, k // 2 + 1))
    paint(img, lines, (170, 200, 255))
    for p in pts + [(918, 152), (968, 160)]:
        sparkle(img, p[0] * k, p[1] * k, 5 * k, (230, 238, 255))


def draw_moon(img, k):
    """A crescent moon in the top right corner."""
    cx, cy, r = 1112, 122, 34
    full = new_mask(img.size)
    ImageDraw.Draw(full).ellipse(scaled((cx - r, cy - r, cx + r, cy + r), k), fill=255)
    glow(img, full, (120, 170, 255), 18 * k, 0.6)
    bite = new_mask(img.size)
    ImageDraw.Draw(bite).ellipse(scaled((cx - r + 16, cy - r - 8, cx + r + 16, cy + r - 8), k),
                                 fill=255)
    crescent = ImageChops.subtract(full, bite)
    paint(img, full, (40, 52, 110), 0.55)
    paint(img, crescent, vertical_gradient(img.size, [(0, (255, 250, 225)), (0.2, (250, 236, 190)),
                                                      (1, (220, 190, 120))]))
    glow(img, crescent, (255, 236, 180), 4 * k, 0.8)


def draw_landscape(img, k):
    """Distant mountains, the sea and a cliff with a star tower, in the left column."""
    x0, _, _, y1 = PANEL
    column = new_mask(img.size)
    ImageDraw.Draw(column).rectangle(scaled((x0, 0, BROWSER[0] - 3, y1), k), fill=255)
    column = ImageChops.multiply(column, panel_mask(img.size, k, grow=-3))

    far = new_mask(img.size)
    ridge = [(x0, 560), (40, 540), (70, 505), (96, 520), (128, 470), (160, 500), (196, 478),
             (232, 520), (270, 500), (300, 530), (300, y1), (x0, y1)]
    ImageDraw.Draw(far).polygon([scaled(p, k) for p in ridge], fill=255)
    paint(img, far, vertical_gradient(img.size, [(0, (40, 48, 104)), (0.8, (22, 28, 66)),
                                                 (1, (14, 18, 44))]))

    # Sea up to the horizon, a path of moonlight on it, and rows of wave crests.
    horizon = 628
    sea = new_mask(img.size)
    ImageDraw.Draw(sea).rectangle(scaled((x0, horizon, 300, y1), k), fill=255)
    paint(img, sea, vertical_gradient(img.size, [(0, (14, 38, 84)), (horizon / H, (18, 52, 104)),
                                                 (1, (8, 22, 56))]))
    shine = new_mask(img.size)
    ImageDraw.Draw(shine).ellipse(scaled((150, horizon - 3, 300, horizon + 5), k), fill=200)
    paint(img, shine.filter(ImageFilter.GaussianBlur(4 * k)), (170, 200, 255), 0.8)
    crest = new_mask(img.size)
    cd = ImageDraw.Draw(crest)
    for row, y in enumerate((horizon + 8, horizon + 21, horizon + 34, horizon + 47)):
        step = 22 + row * 4
        x = x0 - step + (row % 2) * step / 2
        while x < 300 + step:
            cd.arc(scaled((x, y, x + step, y + step * 0.8), k), 180, 360, fill=170 + row * 28,
                   width=max(1, round(1.2 * k)))
            x += step
    paint(img, ImageChops.multiply(crest, column), (120, 190, 225), 0.75)

    # The cliff runs down into the water; a slim tower of star watchers stands on it.
    near = new_mask(img.size)
    nd = ImageDraw.Draw(near)
    cliff = [(x0, 590), (30, 584), (58, 560), (84, 566), (100, 548), (116, 552), (136, 584),
             (160, 618), (184, 650), (196, 676), (204, y1), (x0, y1)]
    nd.polygon([scaled(p, k) for p in cliff], fill=255)
    tx, ty = 104, 548
    nd.rectangle(scaled((tx - 5, ty - 46, tx + 5, ty), k), fill=255)
    for w, y in ((16, ty - 46), (12, ty - 30), (13, ty - 14)):
        nd.polygon(scaled((tx - w, y, tx, y - 7, tx + w, y), k), fill=255)
    nd.line(scaled((tx, ty - 53, tx, ty - 66), k), fill=255, width=max(1, k))
    paint(img, near, vertical_gradient(img.size, [(0, (16, 20, 48)), (0.8, (9, 12, 32)),
                                                  (1, (6, 8, 22))]))
    foam = new_mask(img.size)
    ImageDraw.Draw(foam).line([scaled(p, k) for p in ((160, 618), (184, 650), (196, 676),
                                                      (204, y1))],
                              fill=255, width=max(1, k))
    paint(img, foam.filter(ImageFilter.GaussianBlur(k)), (150, 200, 240), 0.7)
    window = new_mask(img.size)
    ImageDraw.Draw(window).rectangle(scaled((tx - 2, ty - 40, tx + 2, ty - 34), k), fill=255)
    glow(img, window, (255, 200, 110), 5 * k, 2.0)
    paint(img, window, (255, 220, 150))
    sparkle(img, tx * k, (ty - 70) * k, 9 * k, (255, 236, 190))

    # A shooting star over the column.
    trail = Image.new("RGBA", img.size, (0, 0, 0, 0))
    td = ImageDraw.Draw(trail)
    (ax, ay), (bx, by) = (252, 236), (150, 318)
    for i in range(40):
        t0, t1 = i / 40, (i + 1) / 40
        alpha = round(230 * (1 - t0) ** 1.6)
        td.line(scaled((ax + (bx - ax) * t0, ay + (by - ay) * t0,
                        ax + (bx - ax) * t1, ay + (by - ay) * t1), k),
                fill=(220, 235, 255, alpha), width=max(1, round(1.4 * k * (1 - t0) + 1)))
    img.alpha_composite(trail)
    sparkle(img, ax * k, ay * k, 7 * k, (235, 245, 255))


def draw_browser_frame(img, k):
    """A sunken frame around the browser area, open on the right where the buttons dock."""
    bx, by, bw, bh = BROWSER
    box = (bx, by, bx + bw, by + bh)
    shade = new_mask(img.size)
    ImageDraw.Draw(shade).rectangle(scaled((box[0] - 4, box[1] - 4, box[2] + 4, box[3] + 4), k),
                                    fill=255)
    glow(img, shade, (0, 0, 0), 6 * k, 0.9)
    lines = new_mask(img.size)
    ld = ImageDraw.Draw(lines)
    ld.rectangle(scaled((box[0] - 4, box[1] - 4, box[2] + 3, box[3] + 3), k), outline=255,
                 width=max(1, k))
    gap = new_mask(img.size)
    ImageDraw.Draw(gap).rectangle(scaled((box[2] - 2, DOCK[1], box[2] + 6, DOCK[3]), k), fill=255)
    lines = ImageChops.subtract(lines, gap)
    paint(img, lines, GOLD_LINE, 0.85)
    inner = new_mask(img.size)
    ImageDraw.Draw(inner).rectangle(scaled((box[0] - 2, box[1] - 2, box[2] + 1, box[3] + 1), k),
                                    fill=255)
    paint(img, inner, (3, 5, 14))


def draw_dock(img, k):
    """The recess the close and minimise tabs sit in."""
    x0, y0, x1, y1 = DOCK
    m = new_mask(img.size)
    ImageDraw.Draw(m).rounded_rectangle(scaled((x0, y0, x1, y1), k), radius=8 * k, fill=255)
    paint(img, m, (6, 9, 26), 0.9)
    edge = new_mask(img.size)
    ImageDraw.Draw(edge).rounded_rectangle(scaled((x0, y0, x1, y1), k), radius=8 * k,
                                           outline=255, width=max(1, k))
    cover = new_mask(img.size)
    ImageDraw.Draw(cover).rectangle(scaled((x0 - 2, y0 + 6, BROWSER[0] + BROWSER[2] + 1,
                                            y1 - 6), k), fill=255)
    paint(img, ImageChops.subtract(edge, cover), GOLD_LINE, 0.6)


def draw_title(img, k):
    """The game's name and the launcher's subtitle in the header."""
    title = "星澜录"
    f = font(SERIF_BOLD, 88 * k)
    spacing = 10 * k
    x, y = 268 * k, 52 * k  # top-left of the glyph boxes
    layer_mask = new_mask(img.size)
    d = ImageDraw.Draw(layer_mask)
    cx = x
    for ch in title:
        d.text((cx, y), ch, font=f, fill=255)
        cx += f.getlength(ch) + spacing
    right = cx - spacing

    # Dark shadow below, warm glow around, dark outline, gold face with a light top.
    shadow = layer_mask.filter(ImageFilter.GaussianBlur(3 * k))
    shadow = ImageChops.offset(shadow, 0, 4 * k)
    paint(img, shadow, (0, 0, 0), 0.9)
    glow(img, layer_mask, (255, 190, 90), 12 * k, 0.6)
    outline = layer_mask.filter(ImageFilter.MaxFilter(2 * k + 1 if k % 2 == 0 else 2 * k))
    paint(img, outline, (48, 26, 6))
    top, bottom = (y + 30 * k) / img.size[1], (y + 118 * k) / img.size[1]
    face = vertical_gradient(img.size, [(0, GOLD_LIGHT), (top, GOLD_LIGHT),
                                        ((top + bottom) / 2, (240, 196, 96)),
                                        (bottom, (176, 112, 34)), (1, (176, 112, 34))])
    paint(img, layer_mask, face)

    # Subtitle with a ruled ornament on either side.
    sub = "极速登录器"
    fs = font(SERIF_BOLD, 26 * k)
    sx, sy = right + 34 * k, 112 * k
    sub_mask = new_mask(img.size)
    sd = ImageDraw.Draw(sub_mask)
    cx = sx
    for ch in sub:
        sd.text((cx, sy), ch, font=fs, fill=255)
        cx += fs.getlength(ch) + 7 * k
    sub_right = cx - 7 * k
    paint(img, sub_mask.filter(ImageFilter.GaussianBlur(2 * k)), (0, 0, 0), 0.9)
    paint(img, sub_mask, (222, 230, 250))
    rule = new_mask(img.size)
    rd = ImageDraw.Draw(rule)
    ry = sy + 28 * k
    rd.line((sx - 22 * k, ry, sx - 6 * k, ry), fill=255, width=max(1, k))
    rd.line((sub_right + 6 * k, ry, sub_right + 120 * k, ry), fill=255, width=max(1, k))
    for dx in (sx - 26 * k, sub_right + 124 * k):
        rd.polygon((dx, ry - 4 * k, dx + 4 * k, ry, dx, ry + 4 * k, dx - 4 * k, ry), fill=255)
    paint(img, rule, GOLD, 0.9)
    # A line of small print above the subtitle.
    ft = font(SERIF_REGULAR, 15 * k)
    tag = new_mask(img.size)
    ImageDraw.Draw(tag).text((sx + 2 * k, sy - 30 * k), "星河为卷 · 澜海为歌", font=ft, fill=255)
    paint(img, tag, (160, 176, 220), 0.9)


# ----------------------------------------------------------------------------- buttons


def draw_tab(width, height, glyph, state):
    """A vertical tab: flat on the left where it meets the browser, rounded on the right."""
    k = 8
    w, h = width * k, height * k
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    r = 7 * k
    shape = new_mask((w, h))
    ImageDraw.Draw(shape).rounded_rectangle((-r, 0, w - 1, h - 1), radius=r, fill=255)

    fills = {
        "up": [(0, (34, 44, 98)), (0.5, (20, 27, 66)), (1, (12, 16, 42))],
        "over": [(0, (60, 82, 170)), (0.5, (34, 48, 120)), (1, (20, 28, 78))],
        "down": [(0, (8, 11, 30)), (0.5, (14, 19, 50)), (1, (22, 30, 72))],
    }
    paint(img, shape, vertical_gradient((w, h), fills[state]))
    if state == "over":
        hot = new_mask((w, h))
        ImageDraw.Draw(hot).ellipse((w * 0.1, h * 0.2, w * 1.1, h * 0.8), fill=255)
        paint(img, ImageChops.multiply(hot.filter(ImageFilter.GaussianBlur(5 * k)), shape), TEAL,
              0.45)

    # Gold edge, and a faint highlight inside it.
    edge = new_mask((w, h))
    ImageDraw.Draw(edge).rounded_rectangle((-r, k // 2, w - 1 - k // 2, h - 1 - k // 2),
                                           radius=r, outline=255, width=k)
    edge_color = {"up": GOLD_LINE, "over": (255, 222, 140), "down": (140, 104, 40)}[state]
    paint(img, edge, edge_color)
    shine = new_mask((w, h))
    ImageDraw.Draw(shine).rounded_rectangle((-r, 2 * k, w - 1 - 2 * k, h - 1 - 2 * k),
                                            radius=r - k, outline=255, width=k)
    shine_top = vertical_gradient((w, h), [(0, (255, 255, 255, 90)), (0.5, (255, 255, 255, 0)),
                                           (1, (255, 255, 255, 0))])
    if state != "down":
        paint(img, shine, shine_top)

    # Small diamonds at the ends, as on the panel's frame.
    deco = new_mask((w, h))
    dd = ImageDraw.Draw(deco)
    for cy in (6 * k, h - 6 * k):
        cx, d = w / 2 - k / 2, 1.8 * k
        dd.polygon((cx, cy - d, cx + d, cy, cx, cy + d, cx - d, cy), fill=255)
    paint(img, deco, edge_color, 0.8)

    # The glyph.
    g = new_mask((w, h))
    gd = ImageDraw.Draw(g)
    cx, cy = w / 2 - k / 2, h / 2 + (k if state == "down" else 0)
    stroke = round(2.2 * k)
    if glyph == "close":
        a = 5.2 * k
        gd.line((cx - a, cy - a, cx + a, cy + a), fill=255, width=stroke)
        gd.line((cx - a, cy + a, cx + a, cy - a), fill=255, width=stroke)
    else:
        a = 6 * k
        gd.rounded_rectangle((cx - a, cy - stroke / 2, cx + a, cy + stroke / 2), radius=stroke / 2,
                             fill=255)
    glyph_color = {"up": (240, 207, 127), "over": (255, 246, 214), "down": (200, 164, 90)}[state]
    paint(img, ImageChops.offset(g, 0, k).filter(ImageFilter.GaussianBlur(k)), (0, 0, 0), 0.8)
    if state == "over":
        glow(img, g, (255, 220, 140), 2 * k, 1.0)
    paint(img, g, glyph_color)

    img.putalpha(ImageChops.multiply(img.getchannel("A"), shape))
    return img.resize((width, height), Image.LANCZOS)


def draw_title_button(glyph, state, size=18):
    """A small square button of the game window's title bar, in the style of the tabs."""
    k = 8
    n = size * k
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    r = 4 * k
    shape = new_mask((n, n))
    ImageDraw.Draw(shape).rounded_rectangle((0, 0, n - 1, n - 1), radius=r, fill=255)
    fills = {
        "up": [(0, (34, 44, 98)), (0.5, (20, 27, 66)), (1, (12, 16, 42))],
        "over": [(0, (60, 82, 170)), (0.5, (34, 48, 120)), (1, (20, 28, 78))],
        "down": [(0, (8, 11, 30)), (0.5, (14, 19, 50)), (1, (22, 30, 72))],
    }
    paint(img, shape, vertical_gradient((n, n), fills[state]))
    edge = new_mask((n, n))
    ImageDraw.Draw(edge).rounded_rectangle((k // 2, k // 2, n - 1 - k // 2, n - 1 - k // 2),
                                           radius=r, outline=255, width=k)
    edge_color = {"up": GOLD_LINE, "over": (255, 222, 140), "down": (140, 104, 40)}[state]
    paint(img, edge, edge_color)

    g = new_mask((n, n))
    gd = ImageDraw.Draw(g)
    c = n / 2 + (k / 2 if state == "down" else 0)
    stroke = round(1.6 * k)
    a = 4.2 * k
    if glyph == "close":
        gd.line((c - a, c - a, c + a, c + a), fill=255, width=stroke)
        gd.line((c - a, c + a, c + a, c - a), fill=255, width=stroke)
    elif glyph == "min":
        gd.rectangle((c - a, c + a - stroke, c + a, c + a), fill=255)
    elif glyph == "max":
        gd.rectangle((c - a, c - a, c + a, c + a), outline=255, width=stroke)
        gd.rectangle((c - a, c - a, c + a, c - a + 2 * stroke), fill=255)
    elif glyph == "restore":
        b = a * 0.75
        gd.rectangle((c - a + 2 * k, c - a, c + a, c + a - 2 * k), outline=255, width=stroke)
        gd.rectangle((c - a, c - a + 2 * k, c - a + 2 * b, c + a), fill=0)
        gd.rectangle((c - a, c - a + 2 * k, c - a + 2 * b, c + a), outline=255, width=stroke)
    elif glyph == "tray":
        gd.polygon((c - a * 0.7, c - a, c + a * 0.7, c - a, c, c + a * 0.1), fill=255)
        gd.rectangle((c - a, c + a - stroke, c + a, c + a), fill=255)
    else:  # menu
        for dy in (-a * 0.8, 0, a * 0.8):
            gd.rectangle((c - a, c + dy - stroke / 2, c + a, c + dy + stroke / 2), fill=255)
    glyph_color = {"up": (240, 207, 127), "over": (255, 246, 214), "down": (200, 164, 90)}[state]
    paint(img, ImageChops.offset(g, 0, k).filter(ImageFilter.GaussianBlur(k)), (0, 0, 0), 0.8)
    if state == "over":
        glow(img, g, (255, 220, 140), 1.5 * k, 1.0)
    paint(img, g, glyph_color)
    img.putalpha(ImageChops.multiply(img.getchannel("A"), shape))
    return img.resize((size, size), Image.LANCZOS)


# ----------------------------------------------------------------------------- desktop figure

FIGURE_SIZE = (89, 54)
FIGURE_FRAMES = 10
FIGURE_DELAY_MS = 100


def draw_figure_frame(i, emblem):
    """Frame i of the desktop figure: a night plaque with a gold frame, the crest bobbing on
    the left, the game's name on the right with a glint running across it, a teal wave below."""
    k = 4
    w, h = FIGURE_SIZE[0] * k, FIGURE_SIZE[1] * k
    t = i / FIGURE_FRAMES  # 0..1 over one loop
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    r = 9 * k
    shape = new_mask((w, h))
    ImageDraw.Draw(shape).rounded_rectangle((0, 0, w - 1, h - 1), radius=r, fill=255)
    paint(img, shape, vertical_gradient((w, h), [(0, NIGHT_TOP), (0.6, NIGHT_MID), (1, NIGHT_LOW)]))

    # Stars that twinkle in turn.
    rnd = random.Random(11)
    for j in range(14):
        x, y = rnd.uniform(4, 86) * k, rnd.uniform(4, 34) * k
        phase = (t + j / 14) % 1.0
        bright = 0.35 + 0.65 * (0.5 + 0.5 * math.cos(phase * 2 * math.pi))
        s = rnd.uniform(0.35, 0.7) * k
        dot = new_mask((w, h))
        ImageDraw.Draw(dot).ellipse((x - s, y - s, x + s, y + s), fill=round(255 * bright))
        paint(img, dot, (220, 230, 255))

    # The wave along the bottom, drifting by one crest per loop.
    waves = new_mask((w, h))
    wd = ImageDraw.Draw(waves)
    for row, (y0, amp, width) in enumerate(((46, 1.6, 1.3), (50, 1.2, 1.0))):
        pts = []
        for j in range(0, 90):
            x = j * k
            y = (y0 + amp * math.sin(j / 89 * 4 * math.pi - t * 2 * math.pi + row)) * k
            pts.append((x, y))
        wd.line(pts, fill=255, width=round(width * k), joint="curve")
    paint(img, ImageChops.multiply(waves, shape), TEAL, 0.8)

    # The crest, bobbing up and down once per loop.
    bob = round(-2.2 * k * math.sin(t * 2 * math.pi))
    crest = emblem.resize((36 * k, 36 * k), Image.LANCZOS)
    cx, cy = 4 * k, 7 * k + bob
    shadow = new_mask((w, h))
    shadow.paste(crest.getchannel("A"), (cx, cy + 2 * k))
    paint(img, shadow.filter(ImageFilter.GaussianBlur(2 * k)), (0, 0, 0), 0.7)
    img.alpha_composite(crest, (cx, cy))

    # The name, gold, with a light band sweeping over it.
    f = font(SERIF_BOLD, 13 * k)
    name = new_mask((w, h))
    nd = ImageDraw.Draw(name)
    x = 43 * k
    for ch in "星澜录":
        nd.text((x, 12 * k), ch, font=f, fill=255)
        x += f.getlength(ch) + k // 2
    outline = name.filter(ImageFilter.MaxFilter(5))
    paint(img, outline, (48, 26, 6))
    paint(img, name, vertical_gradient((w, h), [(0, GOLD_LIGHT), (0.25, GOLD_LIGHT),
                                                 (0.5, GOLD), (1, GOLD_DARK)]))
    band = new_mask((w, h))
    bx = (30 + 70 * t) * k
    ImageDraw.Draw(band).polygon(((bx, 0), (bx + 7 * k, 0), (bx - 3 * k, h), (bx - 10 * k, h)),
                                 fill=255)
    band = band.filter(ImageFilter.GaussianBlur(2 * k))
    paint(img, ImageChops.multiply(band, name), (255, 252, 236), 0.9)

    # Subtitle.
    fs = font(SERIF_REGULAR, 7 * k)
    sub = new_mask((w, h))
    ImageDraw.Draw(sub).text((45 * k, 30 * k), "极速登录器", font=fs, fill=255)
    paint(img, sub, (200, 210, 240))

    # A glint that circles the crest.
    a = t * 2 * math.pi
    sparkle(img, cx + 18 * k + 15 * k * math.cos(a), cy + 18 * k + 15 * k * math.sin(a),
            3.2 * k, (255, 236, 180))

    # Gold frame.
    edge = new_mask((w, h))
    ImageDraw.Draw(edge).rounded_rectangle((k // 2, k // 2, w - 1 - k // 2, h - 1 - k // 2),
                                           radius=r, outline=255, width=k)
    paint(img, edge, GOLD_LINE)
    img.putalpha(ImageChops.multiply(img.getchannel("A"), shape))
    return img.resize(FIGURE_SIZE, Image.LANCZOS)


def write_figure(path):
    """The figure as a looping GIF: one shared palette, index 255 see-through (the corners)."""
    emblem = draw_emblem(256)
    frames = [draw_figure_frame(i, emblem) for i in range(FIGURE_FRAMES)]
    w, h = FIGURE_SIZE
    sheet = Image.new("RGB", (w, h * len(frames)))
    for i, frame in enumerate(frames):
        sheet.paste(frame.convert("RGB"), (0, h * i))
    palette = sheet.quantize(colors=255, method=Image.Quantize.MEDIANCUT)
    palette_bytes = palette.getpalette()[:255 * 3] + [0, 0, 0]
    palette.putpalette(palette_bytes)
    indexed = []
    for frame in frames:
        p = frame.convert("RGB").quantize(palette=palette, dither=Image.Dither.NONE)
        see_through = frame.getchannel("A").point(lambda v: 255 if v < 128 else 0)
        p.paste(255, mask=see_through)
        indexed.append(p)
    indexed[0].save(path, save_all=True, append_images=indexed[1:], duration=FIGURE_DELAY_MS,
                    loop=0, transparency=255, disposal=2, optimize=False)


# ----------------------------------------------------------------------------- output


def read_layout(path):
    """The integer entries of the layout resource's [iesetup] section."""
    values = {}
    section = None
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line.strip("[]").lower()
            elif section == "iesetup" and "=" in line:
                key, value = line.split("=", 1)
                if value.lstrip("-").isdigit():
                    values[key.lower()] = int(value)
    return values


def on_frame(tab, background, at):
    """The tab as the login window shows it: a colour-keyed window has no partial alpha, so
    every pixel the tab touches is composed over the background picture beneath it (the frame
    colour) and made opaque, and every other pixel stays fully transparent. Half-transparent
    edge pixels would otherwise be blended with the key colour and show as a coloured fringe."""
    x, y = at
    w, h = tab.size
    frame = background.crop((x, y, x + w, y + h)).convert("RGBA")
    frame.putalpha(255)
    frame.alpha_composite(tab)
    frame.putalpha(tab.getchannel("A").point(lambda v: 255 if v > 0 else 0))
    return frame



def to_palette(img):
    """8-bit palette with per-entry alpha (written as tRNS), dithered to hide banding."""
    return img.quantize(colors=256, method=Image.Quantize.LIBIMAGEQUANT,
                        dither=Image.Dither.FLOYDSTEINBERG)


def write_ico(path, images):
    """An icon file: small sizes as 32-bit BMP (for every Windows), 256 as PNG."""
    entries = []
    for im in images:
        im = im.convert("RGBA")
        w, h = im.size
        if w >= 256:
            buf = BytesIO()
            im.save(buf, "PNG", optimize=True)
            data = buf.getvalue()
        else:
            # BITMAPINFOHEADER with doubled height (XOR image + AND mask), rows bottom-up, BGRA.
            header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
            pixels = bytearray()
            px = im.load()
            for y in range(h - 1, -1, -1):
                for x in range(w):
                    r, g, b, a = px[x, y]
                    pixels += bytes((b, g, r, a))
            mask_row = ((w + 31) // 32) * 4
            mask = bytearray()
            for y in range(h - 1, -1, -1):
                row = bytearray(mask_row)
                for x in range(w):
                    if px[x, y][3] == 0:
                        row[x // 8] |= 0x80 >> (x % 8)
                mask += row
            data = header + bytes(pixels) + bytes(mask)
        entries.append((w, h, data))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for w, h, data in entries:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, _, data in entries:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Draws the launcher's skin pictures.")
    parser.add_argument("--out", default=os.path.dirname(here), help="output folder")
    parser.add_argument("--only", choices=["desktopani"], help="draw this picture alone")
    args = parser.parse_args()
    out = args.out
    for path in (SERIF_BOLD, SERIF_REGULAR):
        if not os.path.exists(path):
            sys.exit(f"missing font {path}: apt-get install fonts-noto-cjk")
    if args.only == "desktopani":
        write_figure(os.path.join(out, "desktopani.gif"))
        return

    background = draw_background()
    to_palette(background).save(os.path.join(out, "dlqbg.png"), optimize=True)

    layout = read_layout(os.path.join(os.path.dirname(here), "memconfig.ini"))
    for name, size, glyph, key in (("close", (29, 55), "close", "close"),
                                   ("mini", (29, 56), "mini", "min")):
        at = (layout[key + "x"], layout[key + "y"])
        for state in ("up", "down", "over"):
            tab = draw_tab(*size, glyph, state)
            on_frame(tab, background, at).save(os.path.join(out, f"{name}{state}.png"),
                                               optimize=True)

    for glyph in ("menu", "tray", "min", "max", "restore", "close"):
        for state in ("up", "down", "over"):
            draw_title_button(glyph, state).save(os.path.join(out, f"g{glyph}{state}.png"),
                                                 optimize=True)

    icons = [draw_emblem(s, detail=s >= 48) for s in (16, 24, 32, 48, 64, 256)]
    icons[1].save(os.path.join(out, "gameicon.png"), optimize=True)
    icons[-1].save(os.path.join(out, "mainicon.png"), optimize=True)
    write_ico(os.path.join(out, "mainicon.ico"), icons)
    write_figure(os.path.join(out, "desktopani.gif"))


if __name__ == "__main__":
    main()
