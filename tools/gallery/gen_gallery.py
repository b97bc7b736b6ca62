#!/usr/bin/env python3
"""Draws the packaged gallery pictures (640 x 360 RGBA PNGs) from simple shapes."""
import struct, sys, zlib, os

W, H = 640, 360

class Canvas:
    def __init__(self):
        self.px = bytearray(W * H * 4)
    def rect(self, x0, y0, x1, y1, c):
        x0, y0, x1, y1 = max(0, int(x0)), max(0, int(y0)), min(W, int(x1)), min(H, int(y1))
        if x1 <= x0: return
        row = bytes((c[0], c[1], c[2], 255)) * (x1 - x0)
        for y in range(y0, y1):
            i = (y * W + x0) * 4
            self.px[i:i + len(row)] = row
    def vgrad(self, y0, y1, top, bottom):
        for y in range(y0, y1):
            t = (y - y0) / max(1, y1 - y0 - 1)
            c = tuple(int(top[k] + (bottom[k] - top[k]) * t) for k in range(3))
            self.rect(0, y, W, y + 1, c)
    def poly(self, pts, c):
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(H, int(max(ys)) + 1)):
            xs = []
            for i in range(len(pts)):
                (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % len(pts)]
                if (ya <= y + 0.5 < yb) or (yb <= y + 0.5 < ya):
                    xs.append(xa + (y + 0.5 - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                self.rect(round(a), y, round(b), y + 1, c)
    def png(self, path):
        raw = b"".join(b"\x00" + bytes(self.px[y * W * 4:(y + 1) * W * 4]) for y in range(H))
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

def awning_terrace():
    c = Canvas()
    c.vgrad(0, 120, (110, 170, 230), (190, 220, 245))
    c.rect(0, 120, W, 300, (226, 210, 180))            # wall
    c.rect(0, 300, W, H, (150, 140, 130))             # terrace floor
    for x in range(0, W, 40): c.rect(x, 300, x + 2, H, (130, 120, 112))
    c.rect(230, 170, 410, 300, (70, 90, 110))          # door
    c.rect(236, 176, 404, 300, (120, 160, 190))
    c.rect(318, 176, 322, 300, (70, 90, 110))
    c.rect(140, 128, 500, 140, (90, 90, 95))           # cassette
    stripes = [(200, 40, 40), (240, 235, 225)]
    for i in range(12):                                # the extended fabric, in perspective
        xa, xb = 140 + i * 30, 140 + (i + 1) * 30
        c.poly([(xa, 140), (xb, 140), (xb + (xb - 320) * 0.35, 215), (xa + (xa - 320) * 0.35, 215)], stripes[i % 2])
    c.rect(77, 215, 563, 224, (200, 40, 40))           # valance
    return c

def pergola_garden():
    c = Canvas()
    c.vgrad(0, 200, (120, 180, 235), (210, 230, 245))
    c.rect(0, 200, W, H, (90, 150, 70))                # lawn
    c.rect(0, 250, W, 262, (80, 135, 62))
    c.rect(120, 110, 520, 124, (60, 60, 64))           # beam
    for x in (128, 500):                               # posts
        c.rect(x, 124, x + 14, 320, (60, 60, 64))
    c.rect(142, 124, 500, 150, (70, 72, 78))           # roof frame seen from below
    for x in range(146, 494, 16):                      # lamellae turned half open
        c.poly([(x, 127), (x + 9, 127), (x + 13, 147), (x + 4, 147)], (215, 215, 220))
    c.rect(180, 260, 460, 275, (150, 105, 70))         # table
    c.rect(190, 275, 200, 320, (120, 85, 55))
    c.rect(440, 275, 450, 320, (120, 85, 55))
    return c

def venetian_office():
    c = Canvas()
    c.vgrad(0, H, (200, 205, 210), (170, 175, 182))    # facade
    for col in range(3):
        x0 = 50 + col * 200
        for row in range(2):
            y0 = 40 + row * 165
            c.rect(x0, y0, x0 + 140, y0 + 130, (60, 62, 66))
            c.rect(x0 + 6, y0 + 6, x0 + 134, y0 + 124, (140, 175, 200))
            depth = 118 if (col + row) % 2 == 0 else 70   # some blinds lowered further
            for y in range(y0 + 6, y0 + 6 + depth, 8):
                c.rect(x0 + 6, y, x0 + 134, y + 6, (185, 186, 190))
            c.rect(x0 + 4, y0 + 2, x0 + 136, y0 + 8, (80, 82, 86))
    return c

def zebra_living():
    c = Canvas()
    c.rect(0, 0, W, 280, (236, 230, 220))              # room wall
    c.rect(0, 280, W, H, (170, 130, 95))               # wooden floor
    for x in range(0, W, 64): c.rect(x, 280, x + 2, H, (150, 112, 80))
    c.rect(180, 40, 460, 250, (250, 250, 250))         # window frame
    c.rect(190, 50, 450, 240, (150, 195, 225))
    for i, y in enumerate(range(50, 200, 15)):         # zebra bands: sheer and opaque
        c.rect(190, y, 450, y + 15, (245, 242, 235) if i % 2 == 0 else (205, 200, 190))
    c.rect(182, 36, 458, 50, (120, 120, 125))          # cassette
    c.rect(60, 220, 160, 282, (120, 70, 60))           # sofa corner
    c.rect(480, 200, 560, 282, (120, 70, 60))
    return c

PICTURES = {
    "gallery_01_awning_terrace.png": awning_terrace,
    "gallery_02_pergola_garden.png": pergola_garden,
    "gallery_03_venetian_office.png": venetian_office,
    "gallery_04_zebra_living.png": zebra_living,
}

if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, draw in PICTURES.items():
        draw().png(os.path.join(out, name))
        print(name, os.path.getsize(os.path.join(out, name)))
