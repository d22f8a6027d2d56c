#!/usr/bin/env python3
"""Writes Quindel.ico, the placeholder application icon (resource 128):
a padlock on a blue tile, at 16x16 and 32x32, 32-bit colour with alpha.
Standard library only. Run: python3 res/make-icon.py res/Quindel.ico"""
import struct
import sys

BLUE = (0x2B, 0x5F, 0xA8, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
GOLD = (0xE8, 0xB0, 0x30, 0xFF)
DARK = (0x40, 0x30, 0x10, 0xFF)
CLEAR = (0, 0, 0, 0)


def pixel(x, y, n):
    """Colour at (x, y) of an n x n image, drawn on a 32-unit grid."""
    u = (x + 0.5) * 32.0 / n
    v = (y + 0.5) * 32.0 / n
    if not (1 <= u < 31 and 1 <= v < 31):
        return CLEAR
    # Shackle: a ring above the body.
    dx, dy = u - 16, v - 13
    r2 = dx * dx + dy * dy
    if v < 16 and 25 <= r2 <= 56:
        return WHITE
    # Body with a keyhole.
    if 8 <= u < 24 and 15 <= v < 27:
        kx, ky = u - 16, v - 20
        if kx * kx + ky * ky <= 4 or (abs(kx) < 1 and 20 <= v < 24):
            return DARK
        return GOLD
    return BLUE


def image(n):
    rows = []
    for y in reversed(range(n)):  # bottom-up, as BMP data is
        rows.append(b"".join(struct.pack("<BBBB", b, g, r, a)
                             for (r, g, b, a) in (pixel(x, y, n) for x in range(n))))
    xor = b"".join(rows)
    mask_row = ((n + 31) // 32) * 4
    and_mask = bytes(mask_row * n)  # alpha decides; the mask is all opaque
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0,
                         len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + xor + and_mask


def main(path):
    sizes = [16, 32]
    images = [image(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Quindel.ico")
