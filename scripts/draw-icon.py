#!/usr/bin/env python3
"""Draws assets/icon/icon.png: a coral rounded square with a white play triangle over a
film strip. Standard library only; edges are smoothed by 4x4 supersampling."""
import struct, sys, zlib
from pathlib import Path

SIZE, SS = 256, 4
CORAL, WHITE, SHADE = (0xFF, 0x5A, 0x5F), (0xFF, 0xFF, 0xFF), (0xC9, 0x3C, 0x44)

def inside_rounded(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

def inside_triangle(x, y, pts):
    (ax, ay), (bx, by), (cx, cy) = pts
    def side(px, py, qx, qy):
        return (x - qx) * (py - qy) - (px - qx) * (y - qy)
    d1, d2, d3 = side(ax, ay, bx, by), side(bx, by, cx, cy), side(cx, cy, ax, ay)
    return not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0))

def colour_at(x, y):
    """Colour and alpha of the icon at a point in 0..256 units."""
    if not inside_rounded(x, y, 8, 8, 248, 248, 56):
        return None
    if 176 <= y <= 212 and 36 <= x <= 220:                  # film strip
        if any(inside_rounded(x, y, hx, 184, hx + 16, 204, 4) for hx in range(44, 212, 28)):
            return CORAL
        return SHADE
    if inside_triangle(x, y, [(96, 52), (96, 160), (186, 106)]):
        return WHITE
    return CORAL

def main(out):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    c = colour_at(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    if c:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 1
            n = acc[3]
            row += bytes([acc[0] // n, acc[1] // n, acc[2] // n, n * 255 // (SS * SS)] if n else [0, 0, 0, 0])
        rows.append(bytes(row))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b'')
    Path(out).write_bytes(png)

if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'assets/icon/icon.png')
