#!/usr/bin/env python3
"""Draws the program's three icons as PNG files (standard library only).

Run it from this folder after changing a drawing; the PNGs are committed.
"""
import math
import struct
import zlib

SIZE = 32
SAMPLES = 4  # supersampling per axis, for smooth edges


def write_png(path, pixels):
    rows = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def render(shade):
    """shade(x, y) gives (r, g, b, a) floats 0..1 or None at a point of the unit square."""
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / SIZE
                    y = (py + (sy + 0.5) / SAMPLES) / SIZE
                    c = shade(x, y)
                    if c:
                        r, g, b, a = c
                        acc[0] += r * a
                        acc[1] += g * a
                        acc[2] += b * a
                        acc[3] += a
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if a > 0:
                row.append(tuple(round(255 * min(1.0, v / acc[3])) for v in acc[:3]) + (round(255 * a),))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def mix(c1, c2, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


def lamp(dark, bright):
    """A round lamp with a dark rim and a highlight towards the upper left."""
    def shade(x, y):
        dx, dy = x - 0.5, y - 0.5
        r = math.hypot(dx, dy)
        if r > 0.46:
            return None
        if r > 0.40:
            return (0.25, 0.25, 0.25, 1.0)
        glow = math.hypot(x - 0.38, y - 0.36) / 0.5
        body = mix(bright, dark, glow)
        spot = math.hypot(x - 0.36, y - 0.32)
        if spot < 0.10:
            body = mix((1.0, 1.0, 1.0), body, spot / 0.10)
        return body + (1.0,)
    return shade


def application(x, y):
    """A controller front: dark panel with four light channels of growing brightness."""
    if not (0.06 < x < 0.94 and 0.10 < y < 0.90):
        return None
    if x < 0.10 or x > 0.90 or y < 0.14 or y > 0.86:
        return (0.15, 0.18, 0.24, 1.0)
    panel = mix((0.22, 0.30, 0.45), (0.10, 0.14, 0.22), y)
    for channel in range(4):
        left = 0.17 + channel * 0.18
        if left < x < left + 0.12:
            height = 0.25 + 0.13 * channel
            top = 0.78 - height
            if top < y < 0.78:
                return mix((1.0, 0.95, 0.55), (1.0, 0.70, 0.15), (y - top) / height) + (1.0,)
            return (0.08, 0.10, 0.14, 1.0)
    return panel + (1.0,)


if __name__ == "__main__":
    write_png("LampOn.png", render(lamp((0.0, 0.45, 0.05), (0.45, 1.0, 0.45))))
    write_png("LampOff.png", render(lamp((0.55, 0.0, 0.0), (1.0, 0.45, 0.40))))
    write_png("KQ_Vorn_Control.png", render(application))
