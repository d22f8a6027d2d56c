#!/usr/bin/env python3
"""Draws the artwork of Quindel.exe and writes it into res/:

  Quindel.ico   the application icon (resource 128): a document with a
                padlock, at 16, 32 and 48 pixels, 32-bit colour with alpha;
  Document.ico  the icon of protected (.qndl) files in Explorer (resource
                145): a protected page with the program's padlock, at 16,
                20, 24, 32, 40, 48, 64 and 256 pixels (256 as PNG, the
                others as bitmaps, all 32-bit colour with alpha);
  encrypt.bmp   the encryption picture (bitmap 140): a plain document, an
                arrow, a protected document;
  decrypt.bmp   the decryption picture (bitmap 142): the same, reversed;
  encrypt-200.bmp, decrypt-200.bmp
                the same pictures drawn at twice the size (bitmaps 141
                and 143), for displays scaled above 100 %.

and beside the README, in docs/:
  document-icon.png  the document icon at 64 pixels.

The pictures are 270 x 90 pixels (540 x 180 at 200 %), 24 bits per pixel,
on white. At 96 DPI the main window copies them to the top-left corner of a
frame whose inside is about 230 x 90 pixels, so everything that matters is
drawn in the left 230 pixels and the rest is plain white; at a larger scale
it draws the 200 % picture shrunk to that scale, which fills the frame as
it grows with the dialog's font.

Shapes are described in a small scene and sampled 4 x 4 times per pixel,
which smooths their edges. Standard library only. Run from anywhere:
  python3 res/make-artwork.py
"""
import math
import os
import struct
import zlib

SAMPLES = 4  # per axis and pixel

WHITE = (255, 255, 255)
PAPER = (252, 252, 250)
OUTLINE = (96, 104, 116)
FOLD = (214, 220, 228)
TEXT = (120, 128, 140)
BLUE = (43, 95, 168)
BLUE_LIGHT = (86, 140, 212)
GOLD = (232, 176, 48)
GOLD_DARK = (176, 124, 20)
STEEL = (120, 128, 140)
KEYHOLE = (64, 48, 16)
CIPHER = [(70, 110, 170), (110, 150, 200), (150, 110, 170), (90, 150, 140)]


# ------------------------------------------------------------------ shapes
# Each shape answers whether a point (x, y) in pixel units lies inside it,
# and has a bounding box that lets the renderer skip it quickly.

class Shape:
    def __init__(self, colour, box):
        self.colour = colour
        self.box = box  # x0, y0, x1, y1

    def near(self, x, y):
        x0, y0, x1, y1 = self.box
        return x0 <= x <= x1 and y0 <= y <= y1


class RoundRect(Shape):
    def __init__(self, x0, y0, x1, y1, radius, colour):
        super().__init__(colour, (x0, y0, x1, y1))
        self.r = radius

    def inside(self, x, y):
        x0, y0, x1, y1 = self.box
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        r = self.r
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


class Polygon(Shape):
    def __init__(self, points, colour):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        super().__init__(colour, (min(xs), min(ys), max(xs), max(ys)))
        self.points = points

    def inside(self, x, y):
        # Even-odd rule.
        result = False
        pts = self.points
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result


class Ring(Shape):
    """The upper half of a ring: a padlock's shackle."""

    def __init__(self, cx, cy, outer, inner, colour):
        super().__init__(colour, (cx - outer, cy - outer, cx + outer, cy))
        self.c = (cx, cy)
        self.outer = outer
        self.inner = inner

    def inside(self, x, y):
        dx, dy = x - self.c[0], y - self.c[1]
        d2 = dx * dx + dy * dy
        return y <= self.c[1] and self.inner ** 2 <= d2 <= self.outer ** 2


class Circle(Shape):
    def __init__(self, cx, cy, r, colour):
        super().__init__(colour, (cx - r, cy - r, cx + r, cy + r))
        self.c = (cx, cy)
        self.r = r

    def inside(self, x, y):
        return (x - self.c[0]) ** 2 + (y - self.c[1]) ** 2 <= self.r ** 2


# ---------------------------------------------------------------- drawings

def document(x, y, w, h, protected):
    """A page with a folded corner; text lines, or for a protected page
    blocks of scrambled colour and a padlock over its lower right."""
    fold = w * 0.28
    shapes = [
        Polygon([(x, y), (x + w - fold, y), (x + w, y + fold), (x + w, y + h), (x, y + h)], OUTLINE),
        Polygon([(x + 1.5, y + 1.5), (x + w - fold - 0.6, y + 1.5), (x + w - 1.5, y + fold + 0.6),
                 (x + w - 1.5, y + h - 1.5), (x + 1.5, y + h - 1.5)], PAPER),
        Polygon([(x + w - fold, y), (x + w - fold, y + fold), (x + w, y + fold)], OUTLINE),
        Polygon([(x + w - fold + 1.5, y + 3.5), (x + w - fold + 1.5, y + fold - 1.5),
                 (x + w - 3.5, y + fold - 1.5)], FOLD),
    ]
    top = y + fold + 5
    line_h = max(2.0, h * 0.055)
    gap = h * 0.105
    lengths = [0.72, 0.60, 0.74, 0.50, 0.68, 0.42]
    row = 0
    ly = y + h * 0.14
    while ly + line_h < y + h - h * 0.09:
        margin = w * 0.13
        left = x + margin
        length = (w - 2 * margin) * lengths[row % len(lengths)]
        if ly < top - 1:  # beside the fold the line is shorter
            length = min(length, w - fold - 1.7 * margin)
        if protected:
            # Scrambled: short blocks of several colours.
            bx = left
            k = row
            while bx < left + length:
                bw = min(3 + (k * 7) % 6, left + length - bx)
                shapes.append(RoundRect(bx, ly, bx + bw, ly + line_h, 0.6, CIPHER[k % len(CIPHER)]))
                bx += bw + 1.5
                k += 3
        else:
            shapes.append(RoundRect(left, ly, left + length, ly + line_h, line_h / 2, TEXT))
        ly += gap
        row += 1
    if protected:
        shapes += padlock(x + w * 0.62, y + h * 0.68, w * 0.62)
    return shapes


def padlock(cx, cy, size):
    """A padlock centred at (cx, cy), size wide (the body)."""
    bw = size
    bh = size * 0.78
    x0, y0 = cx - bw / 2, cy - bh / 2 + size * 0.16
    shackle_r = bw * 0.34
    shackle_w = bw * 0.13
    edge = max(1.0, size * 0.06)
    hole = size * 0.11
    return [
        Ring(cx, y0 + 1, shackle_r + shackle_w / 2, shackle_r - shackle_w / 2, STEEL),
        Polygon([(cx - shackle_r - shackle_w / 2, y0 + 1), (cx - shackle_r + shackle_w / 2, y0 + 1),
                 (cx - shackle_r + shackle_w / 2, y0 + 3), (cx - shackle_r - shackle_w / 2, y0 + 3)], STEEL),
        Polygon([(cx + shackle_r - shackle_w / 2, y0 + 1), (cx + shackle_r + shackle_w / 2, y0 + 1),
                 (cx + shackle_r + shackle_w / 2, y0 + 3), (cx + shackle_r - shackle_w / 2, y0 + 3)], STEEL),
        RoundRect(x0, y0, x0 + bw, y0 + bh, size * 0.12, GOLD_DARK),
        RoundRect(x0 + edge, y0 + edge, x0 + bw - edge, y0 + bh - edge, size * 0.09, GOLD),
        Circle(cx, y0 + bh * 0.42, hole, KEYHOLE),
        Polygon([(cx - hole * 0.45, y0 + bh * 0.42), (cx + hole * 0.45, y0 + bh * 0.42),
                 (cx + hole * 0.7, y0 + bh * 0.78), (cx - hole * 0.7, y0 + bh * 0.78)], KEYHOLE),
    ]


def arrow(x0, x1, cy, thickness, head):
    """A rightward arrow from x0 to x1, centred on cy."""
    t = thickness / 2
    hx = x1 - head
    outer = [(x0, cy - t), (hx, cy - t), (hx, cy - head * 0.75), (x1, cy),
             (hx, cy + head * 0.75), (hx, cy + t), (x0, cy + t)]
    inset = 2.0
    inner = [(x0 + inset, cy - t + inset), (hx + inset * 0.3, cy - t + inset),
             (hx + inset * 0.3, cy - head * 0.75 + inset * 2.2), (x1 - inset * 2.4, cy),
             (hx + inset * 0.3, cy + head * 0.75 - inset * 2.2), (hx + inset * 0.3, cy + t - inset),
             (x0 + inset, cy + t - inset)]
    return [Polygon(outer, BLUE), Polygon(inner, BLUE_LIGHT)]


def picture(encrypting):
    """The scene of one 270 x 90 picture."""
    left_protected = not encrypting
    shapes = []
    shapes += document(24, 10, 54, 70, left_protected)
    shapes += arrow(92, 140, 45, 14, 24)
    shapes += document(154, 10, 54, 70, not left_protected)
    return shapes


def icon_scene(n):
    """The icon: a document with a padlock, on an n x n grid."""
    s = n / 32.0
    if n <= 16:
        # Small size: fewer, bolder lines.
        shapes = [
            Polygon([(2, 1), (9.5, 1), (13, 4.5), (13, 15), (2, 15)], OUTLINE),
            Polygon([(3, 2), (9, 2), (12, 5), (12, 14), (3, 14)], PAPER),
            RoundRect(4.5, 4.5, 9, 5.7, 0.5, TEXT),
            RoundRect(4.5, 7, 10.5, 8.2, 0.5, TEXT),
        ]
        shapes += padlock(11, 11.6, 8.0)
        return shapes
    shapes = document(3 * s, 1 * s, 21 * s, 29 * s, False)
    shapes += padlock(22 * s, 22 * s, 15 * s)
    return shapes


def document_icon_scene(n):
    """The document icon: a page of scrambled lines with the program's
    padlock, on an n x n grid."""
    if n <= 16:
        # Small size: the outline, two scrambled lines and the padlock.
        shapes = [
            Polygon([(2, 1), (9.5, 1), (13, 4.5), (13, 15), (2, 15)], OUTLINE),
            Polygon([(3, 2), (9, 2), (12, 5), (12, 14), (3, 14)], PAPER),
            RoundRect(4.5, 4.5, 6.5, 5.7, 0.3, CIPHER[0]),
            RoundRect(7.2, 4.5, 9, 5.7, 0.3, CIPHER[2]),
            RoundRect(4.5, 7, 7, 8.2, 0.3, CIPHER[1]),
            RoundRect(7.7, 7, 10.5, 8.2, 0.3, CIPHER[3]),
        ]
        shapes += padlock(11, 11.6, 8.0)
        return shapes
    s = n / 32.0
    return document(4 * s, 1 * s, 24 * s, 30 * s, True)


# ---------------------------------------------------------------- rendering

def render(width, height, shapes, background, scale=1):
    """Rows of (r, g, b, a) tuples, top row first, of a scene drawn scale
    times its size. background None means transparent."""
    step = 1.0 / SAMPLES
    offsets = [(i + 0.5) * step for i in range(SAMPLES)]
    rows = []
    for py in range(height * scale):
        row_shapes = [s for s in shapes if s.box[1] - 1 <= py / scale <= s.box[3] + 1]
        row = []
        for px in range(width * scale):
            near = [s for s in row_shapes if s.box[0] - 1 <= px / scale <= s.box[2] + 1]
            r = g = b = a = 0.0
            for oy in offsets:
                for ox in offsets:
                    x, y = (px + ox) / scale, (py + oy) / scale
                    colour = None
                    for s in reversed(near):
                        if s.inside(x, y):
                            colour = s.colour
                            break
                    if colour is None:
                        colour = background
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            n = SAMPLES * SAMPLES
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                # Colours averaged over the covered samples; alpha is the
                # covered share (always 255 on a background).
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        rows.append(row)
    return rows


def bmp_24(rows):
    """A BMP file, 24 bits per pixel, bottom-up rows padded to 4 bytes."""
    height = len(rows)
    width = len(rows[0])
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for (r, g, b, _a) in row:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        data += line
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return header + info + bytes(data)


def icon_image(n, scene=None):
    rows = render(n, n, (scene or icon_scene)(n), None)
    xor = bytearray()
    for row in reversed(rows):  # bottom-up
        for (r, g, b, a) in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((n + 31) // 32) * 4
    and_mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_r, _g, _b, a) in enumerate(row):
            if a == 0:  # transparent also for systems that ignore alpha
                bits[x // 8] |= 0x80 >> (x % 8)
        and_mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(and_mask)


def png(rows):
    """A PNG file of rows of (r, g, b, a): 8-bit RGBA, no filter, zlib at
    its strongest level (deterministic)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def ico(sizes, scene=None):
    """An icon file; the 256-pixel image as PNG, as Windows keeps it."""
    images = [png(render(n, n, scene(n), None)) if n == 256 else icon_image(n, scene) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    outputs = {
        "Quindel.ico": ico([16, 32, 48]),
        "Document.ico": ico([16, 20, 24, 32, 40, 48, 64, 256], document_icon_scene),
        "encrypt.bmp": bmp_24(render(270, 90, picture(True), WHITE)),
        "decrypt.bmp": bmp_24(render(270, 90, picture(False), WHITE)),
        "encrypt-200.bmp": bmp_24(render(270, 90, picture(True), WHITE, 2)),
        "decrypt-200.bmp": bmp_24(render(270, 90, picture(False), WHITE, 2)),
    }
    outputs[os.path.join("..", "docs", "document-icon.png")] = png(render(64, 64, document_icon_scene(64), None))
    for name, data in outputs.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)
        print("wrote", name, len(data), "bytes")


if __name__ == "__main__":
    main()
