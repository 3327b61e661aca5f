#!/usr/bin/env python3
"""Draws the suite's own wizard pictures and writes them as BMP files.

Standard library only. Run from anywhere:
    python3 scripts/draw-pictures.py
It rewrites resources/common/*.bmp and resources/push/*.bmp; the files are
committed, so the build never needs Python.

Every picture that is drawn with a transparent background keeps that
background in its bottom-left pixel, in a colour that no other pixel uses.
"""

import math
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The background that the side picture routine makes transparent. Pure
# magenta: nothing in the pictures is drawn in it, and the script checks.
KEY = (255, 0, 255)


# ---------------------------------------------------------------- canvas

class Canvas:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[tuple(float(c) for c in fill) for _ in range(w)] for _ in range(h)]

    def blend(self, x, y, colour, alpha):
        if alpha <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        a = min(alpha, 1.0)
        old = self.px[y][x]
        self.px[y][x] = tuple(o + (c - o) * a for o, c in zip(old, colour))

    def shape(self, inside, colour, bbox=None, alpha=1.0, ss=4):
        """Fills every pixel by the share of its sub-samples inside the shape."""
        x0, y0, x1, y1 = bbox if bbox else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.w, int(math.ceil(x1))), min(self.h, int(math.ceil(y1)))
        for y in range(y0, y1):
            for x in range(x0, x1):
                n = 0
                for sy in range(ss):
                    for sx in range(ss):
                        if inside(x + (sx + 0.5) / ss, y + (sy + 0.5) / ss):
                            n += 1
                if n:
                    c = colour(x, y) if callable(colour) else colour
                    self.blend(x, y, c, alpha * n / (ss * ss))

    def rgb(self):
        return [[tuple(max(0, min(255, int(round(c)))) for c in p) for p in row] for row in self.px]


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= width / 2


def segment(ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width / 2

    return inside


def polygon(points):
    def inside(x, y):
        n, c = len(points), False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
            j = i
        return c

    return inside


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return inside


def lerp(a, b, t):
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def sparkle(c, cx, cy, size, colour):
    s = size
    c.shape(polygon([(cx, cy - s), (cx + s * 0.22, cy - s * 0.22), (cx + s, cy),
                     (cx + s * 0.22, cy + s * 0.22), (cx, cy + s), (cx - s * 0.22, cy + s * 0.22),
                     (cx - s, cy), (cx - s * 0.22, cy - s * 0.22)]),
            colour, (cx - s - 1, cy - s - 1, cx + s + 2, cy + s + 2))


# ---------------------------------------------------------------- pictures

def side_picture():
    """The wizard picture beside the pages: 109 by 176, rounded panel."""
    w, h = 109, 176
    c = Canvas(w, h, KEY)
    top, bottom = (18, 36, 96), (34, 128, 150)
    panel = rounded_rect(0, 0, w, h, 9)
    # The panel's edge is hard: a blended edge would leave a halo of the
    # key colour mixed in, which then shows on the page.
    for y in range(h):
        for x in range(w):
            if panel(x + 0.5, y + 0.5):
                c.px[y][x] = lerp(top, bottom, y / (h - 1))
    inner = lambda f: (lambda x, y: panel(x, y) and f(x, y))

    # Stars.
    for (sx, sy, s) in [(16, 14, 3.5), (88, 22, 2.5), (30, 40, 2), (74, 8, 2), (97, 52, 3),
                        (12, 66, 2), (56, 30, 1.6)]:
        sparkle(c, sx, sy, s, (250, 246, 200))

    # A globe of the web, with its meridians and parallels.
    gx, gy, gr = 55, 84, 30
    c.shape(circle(gx, gy, gr), lambda x, y: lerp((96, 182, 228), (30, 86, 160),
                                                   min(1, math.hypot(x - gx + 10, y - gy + 10) / (gr * 1.6))),
            (gx - gr - 1, gy - gr - 1, gx + gr + 2, gy + gr + 2))
    for k in (-0.5, 0, 0.5):
        yy = gy + k * gr
        half = math.sqrt(gr * gr - (yy - gy) ** 2)
        c.shape(segment(gx - half, yy, gx + half, yy, 1.2), (210, 236, 250), (gx - gr, yy - 2, gx + gr, yy + 2), 0.8)
    for k in (0.35, 0.75):
        rx = gr * k
        c.shape(lambda x, y, rx=rx: abs(((x - gx) / rx) ** 2 + ((y - gy) / gr) ** 2 - 1) < 0.09
                and (y - gy) ** 2 <= gr * gr, (210, 236, 250), (gx - gr, gy - gr, gx + gr + 1, gy + gr + 1), 0.8)
    c.shape(segment(gx, gy - gr, gx, gy + gr, 1.2), (210, 236, 250), (gx - 2, gy - gr, gx + 2, gy + gr + 1), 0.8)
    c.shape(ring(gx, gy, gr, 1.6), (230, 244, 252), (gx - gr - 2, gy - gr - 2, gx + gr + 3, gy + gr + 3))

    # Waves going out from the globe.
    for i, r in enumerate((38, 45, 52)):
        c.shape(lambda x, y, r=r: abs(math.hypot(x - gx, y - gy) - r) <= 1.1 and y < gy - 12
                and abs(x - gx) < (y - gy) * -1.1, (250, 220, 120), (0, 0, w, gy), 0.9 - i * 0.2)

    # Hills at the foot.
    c.shape(inner(lambda x, y: y > 148 + 8 * math.sin(x / 16.0)), (20, 92, 70), (0, 136, w, h))
    c.shape(inner(lambda x, y: y > 158 + 6 * math.cos(x / 11.0 + 1)), (14, 66, 52), (0, 148, w, h))
    return c


def mark(kind):
    """Tick or cross, 16 by 16, on the key colour."""
    c = Canvas(16, 16, KEY)
    if kind == "tick":
        pts = [(2.5, 8.5), (6.2, 12.2), (13.5, 3.5)]
        c.shape(lambda x, y: segment(*pts[0], *pts[1], 3.4)(x, y) or segment(*pts[1], *pts[2], 3.4)(x, y),
                (0, 96, 0), ss=1)
        c.shape(lambda x, y: segment(*pts[0], *pts[1], 1.6)(x, y) or segment(*pts[1], *pts[2], 1.6)(x, y),
                (0, 192, 0), ss=1)
    else:
        c.shape(lambda x, y: segment(3, 3, 13, 13, 3.4)(x, y) or segment(13, 3, 3, 13, 3.4)(x, y),
                (128, 0, 0), ss=1)
        c.shape(lambda x, y: segment(3.5, 3.5, 12.5, 12.5, 1.6)(x, y) or segment(12.5, 3.5, 3.5, 12.5, 1.6)(x, y),
                (230, 0, 0), ss=1)
    return c


def folder_glyph():
    """The browse buttons' glyph: an open folder, 16 by 16, on the key colour."""
    c = Canvas(16, 16, KEY)
    c.shape(polygon([(1, 3), (6, 3), (7, 5), (13, 5), (13, 13), (1, 13)]), (150, 110, 20), ss=1)
    c.shape(polygon([(2, 4), (5.5, 4), (6.5, 6), (12, 6), (12, 12), (2, 12)]), (230, 190, 70), ss=1)
    c.shape(polygon([(3, 8), (15, 8), (13, 14), (1, 14)]), (150, 110, 20), ss=1)
    c.shape(polygon([(4, 9), (14, 9), (12.3, 13), (2.3, 13)]), (250, 220, 110), ss=1)
    return c


FONT = {  # 5x7 capitals for the header pictures
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    " ": ["000", "000", "000", "000", "000", "000", "000"],
}


def text(c, x, y, s, colour):
    for ch in s:
        glyph = FONT[ch]
        for gy, row in enumerate(glyph):
            for gx, bit in enumerate(row):
                if bit == "1":
                    c.blend(x + gx, y + gy, colour, 1)
        x += len(glyph[0]) + 1


def header(label, a, b, emblem):
    """A 88 by 31 header picture: gradient band, emblem, label."""
    w, h = 88, 31
    c = Canvas(w, h, (0, 0, 0))
    for y in range(h):
        for x in range(w):
            c.px[y][x] = lerp(a, b, x / (w - 1))
    c.shape(lambda x, y: x < 1 or y < 1 or x > w - 1 or y > h - 1, (255, 255, 255), alpha=0.5, ss=1)
    emblem(c)
    width = sum(len(FONT[ch][0]) + 1 for ch in label) - 1
    tx = 31 + (w - 31 - width) // 2
    text(c, tx + 1, 13, label, (0, 0, 0))
    text(c, tx, 12, label, (255, 255, 255))
    return c


def emblem_ie(c):
    c.shape(circle(15, 15.5, 10), (40, 110, 210))
    c.shape(circle(15, 15.5, 5.5), (236, 244, 255))
    c.shape(lambda x, y: 13.5 < y < 16 and 8 < x < 22, (40, 110, 210))
    c.shape(ring(15, 15.5, 12, 2.2), (250, 200, 60),
            None, 1.0)


def emblem_pc(c):
    c.shape(rounded_rect(4, 6, 26, 22, 2), (60, 60, 70))
    c.shape(polygon([(6, 8), (24, 8), (24, 20), (6, 20)]), (80, 200, 120))
    c.shape(polygon([(11, 22), (19, 22), (21, 26), (9, 26)]), (60, 60, 70))
    for r in (3, 6):
        c.shape(lambda x, y, r=r: abs(math.hypot(x - 15, y - 14) - r) < 0.8 and y < 14, (255, 255, 255))


def emblem_netscape(c):
    c.shape(circle(15, 15.5, 11), (20, 90, 110))
    c.shape(polygon([(5, 25), (26, 6), (24, 12), (12, 22)]), (230, 240, 240))


def emblem_common(c):
    sparkle(c, 15, 15.5, 10, (255, 236, 140))
    c.shape(circle(15, 15.5, 3), (255, 255, 255))


# ---------------------------------------------------------------- writing

def palette_for(pixels, size, reserved):
    """Up to `size` colours: the reserved ones first, then the most used
    colours by 4-bit buckets, each the mean of its pixels."""
    buckets = {}
    for row in pixels:
        for p in row:
            if p in reserved:
                continue
            key = tuple(v >> 4 for v in p)
            acc = buckets.setdefault(key, [0, 0, 0, 0])
            acc[0] += p[0]; acc[1] += p[1]; acc[2] += p[2]; acc[3] += 1
    chosen = sorted(buckets.values(), key=lambda a: -a[3])[: size - len(reserved)]
    pal = list(reserved)
    for a in chosen:
        col = tuple(int(round(v / a[3])) for v in a[:3])
        if col in pal:  # never let a drawn colour turn into the key colour
            col = (col[0], col[1] ^ 1, col[2])
        pal.append(col)
    return pal


def index_pixels(pixels, pal, reserved):
    out, cache = [], {}
    for row in pixels:
        r = []
        for p in row:
            if p in reserved:
                r.append(pal.index(p))
                continue
            if p not in cache:
                best = min(range(len(reserved), len(pal)),
                           key=lambda i: sum((a - b) ** 2 for a, b in zip(p, pal[i])))
                cache[p] = best
            r.append(cache[p])
        out.append(r)
    return out


def write_bmp(path, pixels, depth, pal=None):
    h, w = len(pixels), len(pixels[0])
    rowbytes = ((w * depth + 31) // 32) * 4
    ncol = (1 << depth) if depth <= 8 else 0
    data = bytearray()
    for row in reversed(pixels):  # BMP rows run bottom-up
        line = bytearray()
        if depth == 24:
            for (r, g, b) in row:
                line += bytes((b, g, r))
        elif depth == 8:
            line += bytes(row)
        elif depth == 4:
            for i in range(0, w, 2):
                hi = row[i]
                lo = row[i + 1] if i + 1 < w else 0
                line.append((hi << 4) | lo)
        line += b"\0" * (rowbytes - len(line))
        data += line
    palbytes = bytearray()
    if ncol:
        full = list(pal) + [(0, 0, 0)] * (ncol - len(pal))
        for (r, g, b) in full:
            palbytes += bytes((b, g, r, 0))
    offset = 14 + 40 + len(palbytes)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, depth, 0, len(data), 3780, 3780, ncol, 0)
    with open(path, "wb") as f:
        f.write(header + info + palbytes + data)


def check_key(name, pixels, keyed):
    if keyed:
        assert pixels[-1][0] == KEY, name + ": bottom-left pixel is not the background"
    else:
        assert all(p != KEY for row in pixels for p in row), name + ": uses the key colour"


def save(folder, name, canvas, depth, keyed):
    pixels = canvas.rgb()
    check_key(name, pixels, keyed)
    path = os.path.join(ROOT, "resources", folder, name + ".bmp")
    if depth == 24:
        write_bmp(path, pixels, 24)
    else:
        reserved = [KEY] if keyed else []
        pal = palette_for(pixels, 1 << depth, reserved)
        idx = index_pixels(pixels, pal, reserved)
        if keyed:  # the key stays only where it was drawn as background
            for y, row in enumerate(idx):
                for x, i in enumerate(row):
                    assert (i == 0) == (pixels[y][x] == KEY), name
        write_bmp(path, idx, depth, pal)
    print("wrote", os.path.relpath(path, ROOT))


def main():
    side = side_picture()
    save("common", "FULLWIZ", side, 24, True)
    save("common", "STDWIZ", side, 8, True)
    save("common", "Tick", mark("tick"), 4, True)
    save("common", "Cross", mark("cross"), 4, True)
    save("push", "BrowseGlyph", folder_glyph(), 4, True)
    save("push", "IEUP", header("IE", (16, 60, 140), (110, 170, 230), emblem_ie), 8, False)
    save("push", "NetscapeUp", header("NETCASTER", (10, 70, 80), (60, 160, 160), emblem_netscape), 8, False)
    save("push", "PCUP", header("POINTCAST", (30, 90, 40), (120, 190, 100), emblem_pc), 8, False)
    save("push", "CommonUP", header("COMMON", (90, 40, 120), (200, 120, 170), emblem_common), 8, False)


if __name__ == "__main__":
    main()
