#!/usr/bin/env python3
"""Draws one 64 x 64 launcher icon per game and writes each zlib-compressed in the icon file format.

The icon file format is the value layout of the X11 property _NET_WM_ICON for one image: width and
height as unsigned 32-bit little-endian words, then 0xAARRGGBB pixels (straight alpha), row by row.
Usage: make_launcher_icons.py OUTPUT_DIR GAME_COUNT  (writes launcher_icon_0.zz and on, one per
game; a game without its drawing below stops the build)
"""
import math
import os
import struct
import sys
import zlib

SIZE = 64


def coverage(distance):
    """Anti-aliased coverage of a pixel whose centre is `distance` inside (+) an edge."""
    return max(0.0, min(1.0, distance + 0.5))


def blend(under, over, alpha):
    """Source-over of one straight-alpha colour (r, g, b, a in 0..1) on another."""
    ur, ug, ub, ua = under
    orr, og, ob = over
    a = alpha + ua * (1.0 - alpha)
    if a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda o, u: (o * alpha + u * ua * (1.0 - alpha)) / a
    return (mix(orr, ur), mix(og, ug), mix(ob, ub), a)


def rounded_square(x, y, radius=12.0):
    """Signed distance inside the icon's rounded-square plate."""
    cx = min(max(x, radius + 2), SIZE - radius - 2)
    cy = min(max(y, radius + 2), SIZE - radius - 2)
    return radius - math.hypot(x - cx, y - cy)


def circle(x, y, cx, cy, r):
    return r - math.hypot(x - cx, y - cy)


def diamond(x, y, cx, cy, r):
    return (r - abs(x - cx) - abs(y - cy)) / math.sqrt(2.0)


def rgb(hex_colour):
    return tuple(int(hex_colour[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def moon_icon(x, y):
    """Base game: a pale crescent over a night-blue plate."""
    px = (0.0, 0.0, 0.0, 0.0)
    px = blend(px, rgb("1d2b53"), coverage(rounded_square(x, y)))
    crescent = min(circle(x, y, 32, 32, 20), -circle(x, y, 41, 25, 17))
    px = blend(px, rgb("f2e6b8"), coverage(crescent))
    return px


def tower_icon(x, y):
    """Prequel: stacked amber diamonds on a plum plate."""
    px = (0.0, 0.0, 0.0, 0.0)
    px = blend(px, rgb("4a1942"), coverage(rounded_square(x, y)))
    for cy, r in ((44, 14), (30, 11), (19, 8)):
        px = blend(px, rgb("f6a623"), coverage(diamond(x, y, 32, cy, r)))
    return px


def rings_icon(x, y):
    """Merged edition: two interlocking rings, no plate, so most of it is transparent."""
    px = (0.0, 0.0, 0.0, 0.0)
    for cx, colour in ((24, "3ec1d3"), (40, "ff5e5b")):
        ring = min(circle(x, y, cx, 32, 16), -circle(x, y, cx, 32, 11))
        px = blend(px, rgb(colour), coverage(ring))
    return px


def icon_bytes(draw):
    out = bytearray(struct.pack("<II", SIZE, SIZE))
    for row in range(SIZE):
        for col in range(SIZE):
            r, g, b, a = draw(col + 0.5, row + 0.5)
            word = (round(a * 255) << 24) | (round(r * 255) << 16) | (round(g * 255) << 8) | round(b * 255)
            if a == 0.0:
                word = 0
            out += struct.pack("<I", word)
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    drawings = (moon_icon, tower_icon, rings_icon)
    if int(sys.argv[2]) != len(drawings):
        sys.exit(f"{len(drawings)} launcher icons drawn for {sys.argv[2]} games")
    os.makedirs(sys.argv[1], exist_ok=True)
    for index, draw in enumerate(drawings):
        data = icon_bytes(draw)
        assert len(data) == 8 + SIZE * SIZE * 4
        with open(os.path.join(sys.argv[1], f"launcher_icon_{index}.zz"), "wb") as f:
            f.write(zlib.compress(data, 9))


if __name__ == "__main__":
    main()
