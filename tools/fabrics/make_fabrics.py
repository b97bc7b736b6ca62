#!/usr/bin/env python3
"""Writes the app's packaged fabric pictures: content/resources/fabrics/.

Every fabric is drawn here, from nothing but the standard library (zlib for PNG): woven
cloth as warp and weft threads crossing (plain weave or twill), with the stripes or the
plain colour of the collection, and wood grain for the inner textures. Textures tile: every
pattern repeats within the picture.

    fabrics/<collection>/<Name>.png      thumbnails (128 x 128) shown on the swatches
    fabrics/<collection>_tex/<Name>.png  the full-size textures (256 x 256) the model gets

A catalogue item names a per-item fabric by the full-size path ("fabrics/stripes_tex/
Stripe_BlueWhite") and an inner texture by "fabrics/inner_tex/Inner_OakLight". The built-in
panel's four surfaces ("0108_Vusk_a", ...) lie at the resource root under the names its item
gives them. The output is the same on every run.

    python3 tools/fabrics/make_fabrics.py [CONTENT_DIR]
"""
import math
import os
import struct
import sys
import zlib

SIZE = 256
THUMB = 128


def hexcol(h):
    return tuple(int(h[i:i + 2], 16) / 255.0 for i in (1, 3, 5))


def hash01(n, seed):
    """A repeatable pseudo-random number in [0, 1) for an integer."""
    n = (n * 374761393 + seed * 668265263) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFF) / 65536.0


def weave(base_at, thread=4, twill=False, herringbone=0, seed=1, slub=0.06, weft_tint=(1, 1, 1)):
    """Pixels of woven cloth: base_at(x, y) gives the yarn colour under a pixel."""
    px = []
    cells = SIZE // thread
    warp_var = [1 + slub * (hash01(i, seed) - 0.5) * 2 for i in range(cells)]
    weft_var = [1 + slub * (hash01(j, seed + 7) - 0.5) * 2 for j in range(cells)]
    for y in range(SIZE):
        j, fy = divmod(y, thread)
        row = []
        for x in range(SIZE):
            i, fx = divmod(x, thread)
            if twill:
                k = i
                if herringbone:
                    k = i if (i // herringbone) % 2 == 0 else -i
                warp_up = (k + j) % 4 < 2
            else:
                warp_up = (i + j) % 2 == 0
            r, g, b = base_at(x, y)
            if warp_up:  # the warp thread runs down the picture: round across x
                t = (fx + 0.5) / thread
                shade = 0.80 + 0.26 * math.sin(math.pi * t) * warp_var[i]
                along = 0.96 + 0.04 * math.sin(math.pi * (fy + 0.5) / thread)
                s = shade * along
                c = (r * s, g * s, b * s)
            else:  # the weft runs across: round across y, tinted a little
                t = (fy + 0.5) / thread
                shade = 0.76 + 0.26 * math.sin(math.pi * t) * weft_var[j]
                s = shade
                c = (r * s * weft_tint[0], g * s * weft_tint[1], b * s * weft_tint[2])
            row.append(tuple(max(0, min(255, int(round(v * 255)))) for v in c))
        px.append(row)
    return px


def stripes(bands):
    """bands: [(colour, width in pixels)], repeated across; the widths sum to a divisor of SIZE."""
    total = sum(w for _, w in bands)
    assert SIZE % total == 0, bands
    lookup = []
    for col, w in bands:
        lookup += [hexcol(col)] * w

    def at(x, y):
        return lookup[x % total]
    return at


def plain(col):
    c = hexcol(col)
    return lambda x, y: c


def wood(light, dark, rings=9, seed=3):
    """Straight-grained timber running down the picture, tileable both ways."""
    lc, dc = hexcol(light), hexcol(dark)
    phase = [hash01(k, seed) for k in range(8)]

    def at(x, y):
        u = x / SIZE
        v = y / SIZE
        wobble = 0.012 * math.sin(2 * math.pi * (v + phase[0])) + 0.006 * math.sin(2 * math.pi * (2 * v + u + phase[1]))
        g = 0.5 + 0.5 * math.sin(2 * math.pi * (rings * (u + wobble)) + 1.3 * math.sin(2 * math.pi * (3 * u + phase[3])))
        g = g ** 4
        fine = 0.5 + 0.5 * math.sin(2 * math.pi * (41 * u + 2 * math.sin(2 * math.pi * (v + phase[2]))))
        t = min(1.0, 0.75 * g + 0.25 * fine * 0.6)
        return tuple(lc[i] * (1 - t) + dc[i] * t for i in range(3))
    return at


def smooth(px_at):
    """Wood needs no threads: its pixels as they come."""
    return [[tuple(max(0, min(255, int(round(v * 255)))) for v in px_at(x, y)) for x in range(SIZE)]
            for y in range(SIZE)]


def png(path, px):
    h, w = len(px), len(px[0])
    raw = bytearray()
    prev = bytes(w * 3)
    for row in px:
        cur = bytes(v for p in row for v in p)
        up = bytes((cur[k] - prev[k]) & 0xFF for k in range(len(cur)))
        sub = bytes((cur[k] - (cur[k - 3] if k >= 3 else 0)) & 0xFF for k in range(len(cur)))
        # Keep the filter whose bytes look smallest: a cheap version of what encoders do.
        cost = lambda bs: sum(b if b < 128 else 256 - b for b in bs)
        best = min(((0, cur), (1, sub), (2, up)), key=lambda f: cost(f[1]))
        raw.append(best[0])
        raw += best[1]
        prev = cur

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def thumbnail(px):
    """Half size, each pixel the mean of four: the swatch shows the whole tile."""
    f = SIZE // THUMB
    out = []
    for y in range(THUMB):
        row = []
        for x in range(THUMB):
            acc = [0, 0, 0]
            for dy in range(f):
                for dx in range(f):
                    p = px[y * f + dy][x * f + dx]
                    for k in range(3):
                        acc[k] += p[k]
            row.append(tuple(a // (f * f) for a in acc))
        out.append(row)
    return out


COLLECTIONS = {
    "stripes": {
        "Stripe_BlueWhite": lambda: weave(stripes([("#1F4E8C", 32), ("#F2F0E6", 32)]), seed=11),
        "Stripe_RedWhite": lambda: weave(stripes([("#B3262B", 24), ("#F4F1E8", 8), ("#B3262B", 8), ("#F4F1E8", 24)]), seed=12),
        "Stripe_GreenBeige": lambda: weave(stripes([("#2E5E3A", 16), ("#E3D7B8", 16)]), seed=13),
        "Stripe_GreyAnthracite": lambda: weave(stripes([("#3A3F44", 40), ("#9EA3A6", 8), ("#D9DBD6", 8), ("#9EA3A6", 8)]), seed=14),
        "Stripe_YellowWhite": lambda: weave(stripes([("#E8B21C", 32), ("#FAF6E9", 32)]), seed=15),
        "Stripe_Sunset": lambda: weave(stripes([("#C2502A", 16), ("#E89A3C", 16), ("#F2E3C6", 16), ("#7A3B2E", 16)]), seed=16),
    },
    "plains": {
        "Plain_Ecru": lambda: weave(plain("#E8E0CC"), seed=21),
        "Plain_Sand": lambda: weave(plain("#C9B48E"), seed=22),
        "Plain_Terracotta": lambda: weave(plain("#B2573A"), seed=23),
        "Plain_Bordeaux": lambda: weave(plain("#6E1F2B"), seed=24),
        "Plain_Navy": lambda: weave(plain("#1E2A44"), seed=25),
        "Plain_Anthracite": lambda: weave(plain("#33383C"), seed=26),
    },
    "weaves": {
        "Weave_Linen": lambda: weave(plain("#D8CDB4"), thread=8, seed=31, slub=0.14, weft_tint=(0.94, 0.93, 0.9)),
        "Weave_Charcoal": lambda: weave(plain("#4A4D50"), thread=8, seed=32, slub=0.12, weft_tint=(1.12, 1.12, 1.12)),
        "Weave_Olive": lambda: weave(plain("#6B6A3E"), thread=8, seed=33, slub=0.12, weft_tint=(1.1, 1.06, 0.95)),
        "Twill_Taupe": lambda: weave(plain("#8C7B6B"), thread=4, twill=True, seed=34, slub=0.08, weft_tint=(1.15, 1.13, 1.1)),
        "Herringbone_Grey": lambda: weave(plain("#8E9194"), thread=4, twill=True, herringbone=8, seed=35, weft_tint=(1.2, 1.2, 1.2)),
    },
    "inner": {
        "Inner_OakLight": lambda: smooth(wood("#D9B98A", "#A97F4E", seed=41)),
        "Inner_Walnut": lambda: smooth(wood("#7A5236", "#3F2717", seed=42)),
        "Inner_White": lambda: weave(plain("#F1F0EA"), thread=8, seed=43, slub=0.03),
        "Inner_Anthracite": lambda: weave(plain("#30353A"), thread=8, seed=44, slub=0.03),
    },
}


def brushed(col, seed=5, streak=0.07):
    """Brushed metal: fine streaks running across, tileable."""
    c = hexcol(col)
    rows = [1 + streak * (hash01(y, seed) - 0.5) * 2 + 0.5 * streak * math.sin(2 * math.pi * 3 * y / SIZE)
            for y in range(SIZE)]
    fine = [0.03 * (hash01(x * 7 + 3, seed + 1) - 0.5) for x in range(SIZE)]
    return [[tuple(max(0, min(255, int(round(v * (rows[y] + fine[(x + y * 13) % SIZE]) * 255)))) for v in c)
             for x in range(SIZE)] for y in range(SIZE)]


def structured(col, seed=6, depth=0.1):
    """A fine structured powder coat: small bumps, tileable."""
    c = hexcol(col)
    cell = 4
    n = SIZE // cell
    bump = [[hash01(i * 131 + j, seed) for i in range(n)] for j in range(n)]
    out = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            i, j = x // cell, y // cell
            h = (bump[j][i] + bump[j][(i + 1) % n] + bump[(j + 1) % n][i]) / 3
            s = 1 + depth * (h - 0.5) * 2
            row.append(tuple(max(0, min(255, int(round(v * s * 255)))) for v in c))
        out.append(row)
    return out


# The built-in panel's own surfaces: the catalogue's built-in product names these pictures
# directly (resource root, no folder), and a pick uses the picture itself as the texture.
BUILT_IN = {
    "0108_Vusk_a": lambda: smooth(wood("#C9A477", "#8E6238", rings=11, seed=51)),
    "0108_Vusk_b": lambda: smooth(wood("#6B4A33", "#34241A", rings=11, seed=52)),
    "4949_RAL": lambda: structured("#3B3F42", seed=53),
    "9006_RAL_B": lambda: brushed("#A5A5A5", seed=54),
}


def main():
    content = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "content")
    root = os.path.join(content, "resources", "fabrics")
    for collection, fabrics in COLLECTIONS.items():
        for name, make in fabrics.items():
            px = make()
            png(os.path.join(root, collection + "_tex", name + ".png"), px)
            png(os.path.join(root, collection, name + ".png"), thumbnail(px))
            print(collection, name)
    for name, make in BUILT_IN.items():
        png(os.path.join(content, "resources", name + ".png"), make())
        print("built-in", name)


if __name__ == "__main__":
    main()
