#!/usr/bin/env python3
"""Draws the window icon and the ten pictures of the user interface, and encodes them as WebP.

Everything is drawn here from shapes, gradients and noise; nothing is traced or copied. Layers are
composited in premultiplied alpha with anti-aliased edges from signed distances (in pixels,
positive inside), then written as PNG and handed to cwebp (webpmux joins the walk animation).

Usage: make_pictures.py CWEBP WEBPMUX OUTPUT_DIR [--keep-png]
Writes OUTPUT_DIR/<key>.webp for app_icon and every key of PICTURES.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np


# ---------------------------------------------------------------------------------------------
# Drawing


def rgb(hex_colour):
    return np.array([int(hex_colour[i:i + 2], 16) / 255.0 for i in (0, 2, 4)])


def mix(a, b, t):
    """Colour between a and b; t is a number or an array of the canvas' shape."""
    t = np.asarray(t, dtype=float)[..., None]
    return a * (1.0 - t) + b * t


def smoothstep(edge0, edge1, x):
    t = np.clip((x - edge0) / (edge1 - edge0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def cover(distance, softness=1.0):
    """Anti-aliased coverage of a signed distance; softness widens the edge into a blur."""
    return np.clip(distance / softness + 0.5, 0.0, 1.0)


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        ys, xs = np.mgrid[0:height, 0:width].astype(float)
        self.x, self.y = xs + 0.5, ys + 0.5
        self.colour = np.zeros((height, width, 3))  # premultiplied
        self.alpha = np.zeros((height, width))

    def paint(self, colour, coverage):
        """Source-over of a colour (one, or one per pixel) with a coverage of 0..1 per pixel."""
        coverage = np.broadcast_to(np.asarray(coverage, dtype=float), self.alpha.shape)
        colour = np.broadcast_to(colour, self.colour.shape)
        self.colour = colour * coverage[..., None] + self.colour * (1.0 - coverage[..., None])
        self.alpha = coverage + self.alpha * (1.0 - coverage)

    def fill(self, colour):
        self.paint(colour, 1.0)

    def mask(self, coverage):
        """Multiplies the picture by a coverage: cuts it out or fades it."""
        self.colour *= coverage[..., None]
        self.alpha *= coverage

    def straight_bytes(self):
        alpha = np.clip(self.alpha, 0.0, 1.0)
        safe = np.where(alpha > 0.0, alpha, 1.0)
        colour = np.clip(self.colour / safe[..., None], 0.0, 1.0)
        pixels = np.concatenate([colour, alpha[..., None]], axis=2)
        return np.round(pixels * 255.0).astype(np.uint8)


def circle(c, cx, cy, r):
    return r - np.hypot(c.x - cx, c.y - cy)


def ellipse(c, cx, cy, rx, ry):
    return (1.0 - np.hypot((c.x - cx) / rx, (c.y - cy) / ry)) * min(rx, ry)


def rounded_rect(c, x0, y0, x1, y1, radius):
    hx, hy = (x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius
    qx = np.abs(c.x - (x0 + x1) / 2.0) - hx
    qy = np.abs(c.y - (y0 + y1) / 2.0) - hy
    outside = np.hypot(np.maximum(qx, 0.0), np.maximum(qy, 0.0))
    inside = np.minimum(np.maximum(qx, qy), 0.0)
    return radius - outside - inside


def polygon(c, points):
    """Signed distance to a closed polygon (even-odd inside test)."""
    distance = np.full(c.x.shape, np.inf)
    inside = np.zeros(c.x.shape, dtype=bool)
    count = len(points)
    for i in range(count):
        ax, ay = points[i]
        bx, by = points[i - 1]
        ex, ey = bx - ax, by - ay
        wx, wy = c.x - ax, c.y - ay
        t = np.clip((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0, 1.0)
        distance = np.minimum(distance, np.hypot(wx - ex * t, wy - ey * t))
        above_a, above_b = c.y >= ay, c.y < by
        left = ex * wy > ey * wx
        inside ^= (above_a & above_b & left) | (~above_a & ~above_b & ~left)
    return np.where(inside, distance, -distance)


def noise(width, height, cell, seed, octaves=4):
    """Smooth fractal value noise in 0..1, features about `cell` pixels wide."""
    rng = np.random.default_rng(seed)
    total = np.zeros((height, width))
    weight_sum = 0.0
    weight = 1.0
    for _ in range(octaves):
        gw, gh = int(width / cell) + 2, int(height / cell) + 2
        grid = rng.random((gh + 1, gw + 1))
        gx = (np.arange(width) + 0.5) / cell
        gy = (np.arange(height) + 0.5) / cell
        ix, iy = gx.astype(int), gy.astype(int)
        fx, fy = smoothstep(0, 1, gx - ix), smoothstep(0, 1, gy - iy)
        top = grid[iy][:, ix] * (1 - fx) + grid[iy][:, ix + 1] * fx
        bottom = grid[iy + 1][:, ix] * (1 - fx) + grid[iy + 1][:, ix + 1] * fx
        total += weight * (top * (1 - fy[:, None]) + bottom * fy[:, None])
        weight_sum += weight
        weight *= 0.5
        cell = max(cell / 2.0, 1.0)
    return total / weight_sum


def ridge(width, base, amplitude, cell, seed):
    """Height of a hill line at each column: base + amplitude * noise."""
    line = noise(width, 1, cell, seed, octaves=5)[0]
    return base + amplitude * (line - 0.5) * 2.0


def below(c, heights, softness=1.0):
    """Coverage of everything under a per-column line."""
    return cover(c.y - heights[None, :], softness)


def stars(c, count, seed, top, bottom, brightness=1.0):
    """Coverage of a field of small soft stars between two rows."""
    rng = np.random.default_rng(seed)
    field = np.zeros(c.alpha.shape)
    for _ in range(count):
        sx, sy = rng.uniform(0, c.width), rng.uniform(top, bottom)
        size = rng.choice([0.5, 0.6, 0.8, 1.1], p=[0.45, 0.3, 0.18, 0.07])
        shine = rng.uniform(0.35, 1.0) * brightness
        x0, x1 = max(int(sx) - 4, 0), min(int(sx) + 5, c.width)
        y0, y1 = max(int(sy) - 4, 0), min(int(sy) + 5, c.height)
        dx, dy = c.x[y0:y1, x0:x1] - sx, c.y[y0:y1, x0:x1] - sy
        field[y0:y1, x0:x1] += shine * np.exp(-(dx * dx + dy * dy) / (2 * size * size))
    return np.clip(field, 0.0, 1.0)


def glow(c, cx, cy, radius, strength=1.0):
    return strength * np.exp(-np.hypot(c.x - cx, c.y - cy) / radius)


def vertical(c, stops):
    """A vertical gradient through (position 0..1, colour) stops."""
    t = c.y / c.height
    positions = [p for p, _ in stops]
    colours = np.array([colour for _, colour in stops])
    return np.stack([np.interp(t, positions, colours[:, k]) for k in range(3)], axis=2)


def fog(c, seed, top, bottom, colour, density, cell):
    """A band of drifting mist between two rows."""
    middle = (top + bottom) / 2
    band = smoothstep(top, middle, c.y) * (1 - smoothstep(middle, bottom, c.y))
    wisps = smoothstep(0.35, 0.8, noise(c.width, c.height, cell, seed))
    c.paint(colour, np.clip(band * wisps * density, 0.0, 1.0))


# ---------------------------------------------------------------------------------------------
# The three scenes, one per game, drawn at any size (covers are tall, banners wide).

MOON = rgb("f2e6b8")
PLUM = rgb("4a1942")
AMBER = rgb("f6a623")
TEAL = rgb("3ec1d3")
CORAL = rgb("ff5e5b")


def standing_stones(c, ground, x, size, colour):
    """Three leaning stones planted in a hill line, the moor's one landmark."""
    for dx, height, width, lean in ((0.0, 1.0, 0.28, 0.05), (0.42, 0.7, 0.24, -0.08),
                                    (-0.36, 0.55, 0.22, 0.1)):
        sx = x + dx * size
        base = ground[min(int(sx), c.width - 1)] + size * 0.08
        top = base - height * size
        half = width * size / 2
        outline = [(sx - half, base), (sx - half * 0.8 + lean * size, top + half * 0.3),
                   (sx + lean * size, top), (sx + half * 0.85 + lean * size, top + half * 0.4),
                   (sx + half, base)]
        c.paint(colour, cover(polygon(c, outline)))


def moor_scene(c, moon_x, moon_y, moon_r, horizon, stone_x, stone_size):
    """The moor at night: a crescent over misty hill lines."""
    w, h = c.width, c.height
    c.fill(vertical(c, [(0.0, rgb("070a1c")), (horizon / h * 0.7, rgb("142048")),
                        (horizon / h, rgb("33507e")), (1.0, rgb("1a2744"))]))
    c.paint(np.ones(3), stars(c, int(w * h / 260), 11, 0, horizon, 0.9) *
            (1 - smoothstep(horizon * 0.6, horizon, c.y)))
    c.paint(MOON, np.clip(glow(c, moon_x, moon_y, moon_r * 1.6, 0.55), 0, 1))
    crescent = np.minimum(circle(c, moon_x, moon_y, moon_r),
                          -circle(c, moon_x + moon_r * 0.45, moon_y - moon_r * 0.3, moon_r * 0.85))
    c.paint(MOON, cover(crescent))
    layers = [("3a5685", 0.00, 0.07, 0.45), ("2b416b", 0.07, 0.06, 0.5),
              ("1d2d4f", 0.15, 0.05, 0.6), ("111c33", 0.26, 0.04, 0.45)]
    for index, (colour, depth, amplitude, cell) in enumerate(layers):
        base = horizon + depth * h
        line = ridge(w, base, amplitude * h, w * cell, 20 + index)
        c.paint(rgb(colour), below(c, line))
        if index == 2:
            standing_stones(c, line, stone_x, stone_size, rgb(colour))
        fog(c, 40 + index, base - 0.06 * h, base + 0.07 * h, rgb("8ea4c8"), 0.35, w / 5)
    c.paint(rgb("080d1a"), below(c, ridge(w, h * 0.93, 0.03 * h, w / 3, 30)))
    grass = noise(w, 1, 2.0, 31, octaves=1)[0]
    c.paint(rgb("080d1a"), below(c, h * 0.91 - grass * 0.035 * h))


def tower_scene(c, sun_x, sun_y, sun_r, horizon, tower_x):
    """Dusk over the cliff tower: amber sky, plum hills, three lantern diamonds."""
    w, h = c.width, c.height
    c.fill(vertical(c, [(0.0, rgb("1c0a24")), (horizon / h * 0.55, rgb("5a1f4e")),
                        (horizon / h * 0.9, rgb("c0504a")), (horizon / h, rgb("f6a623")),
                        (1.0, rgb("2a0d2e"))]))
    c.paint(rgb("ffd27a"), np.clip(glow(c, sun_x, sun_y, sun_r * 2.2, 0.6), 0, 1))
    c.paint(rgb("ffe2a0"), cover(circle(c, sun_x, sun_y, sun_r)))
    for index, (top, colour) in enumerate(((0.25, "f4a3a0"), (0.42, "e07a6a"))):
        streak = smoothstep(0.45, 0.85, noise(w, h, w / 2.5, 60 + index, octaves=3))
        band = np.exp(-((c.y - top * h) / (0.035 * h)) ** 2)
        c.paint(rgb(colour), np.clip(streak * band * 0.7, 0, 1))
    c.paint(rgb("7a2a4f"), below(c, ridge(w, horizon - 0.01 * h, 0.035 * h, w / 2, 70)))
    fog(c, 71, horizon - 0.04 * h, horizon + 0.06 * h, rgb("f3b27a"), 0.45, w / 5)
    c.paint(PLUM, below(c, ridge(w, horizon + 0.06 * h, 0.04 * h, w / 1.5, 72)))
    # The cliff, rising to the right under the tower.
    cliff_top = horizon - 0.02 * h
    cliff = [(tower_x - 0.4 * w, h), (tower_x - 0.16 * w, cliff_top + 0.06 * h),
             (tower_x - 0.07 * w, cliff_top), (tower_x + 0.1 * w, cliff_top - 0.005 * h),
             (tower_x + 0.2 * w, cliff_top + 0.05 * h), (tower_x + 0.28 * w, h)]
    dark = rgb("22081f")
    rough = (noise(w, h, 9, 74, octaves=3) - 0.5) * min(w, h) * 0.05
    c.paint(dark, cover(polygon(c, cliff) + rough))
    tw = min(0.11 * w, 0.09 * h * 1.4)
    th = 0.27 * h if h > w else 0.55 * h  # a cover is tall, a banner wide
    base = cliff_top + 0.01 * h
    body = [(tower_x - tw * 0.5, base), (tower_x - tw * 0.38, base - th),
            (tower_x + tw * 0.38, base - th), (tower_x + tw * 0.5, base)]
    c.paint(dark, cover(polygon(c, body)))
    parapet_y = base - th
    c.paint(dark, cover(rounded_rect(c, tower_x - tw * 0.5, parapet_y - tw * 0.22,
                                     tower_x + tw * 0.5, parapet_y + 1, 0.5)))
    for k in range(4):
        mx = tower_x - tw * 0.5 + tw * (k / 3.0)
        c.paint(dark, cover(rounded_rect(c, mx - tw * 0.08, parapet_y - tw * 0.4,
                                         mx + tw * 0.08, parapet_y - tw * 0.1, 0.3)))
    window_y = base - th * 0.72
    c.paint(AMBER, np.clip(glow(c, tower_x, window_y, tw * 0.35, 0.5), 0, 1))
    window = rounded_rect(c, tower_x - tw * 0.08, window_y - tw * 0.16, tower_x + tw * 0.08,
                          window_y + tw * 0.16, tw * 0.07)
    c.paint(rgb("ffcf5c"), cover(window))
    # Three lanterns drifting up from the tower, smaller as they rise.
    size = min(w, h) * 0.05
    for dx, dy, scale in ((-0.9, -1.8, 1.0), (-2.0, -3.4, 0.75), (-3.2, -4.6, 0.55)):
        lx, ly = tower_x + dx * tw, parapet_y + dy * tw
        r = size * scale
        c.paint(AMBER, np.clip(glow(c, lx, ly, r * 1.2, 0.55), 0, 1))
        diamond = (r - np.abs(c.x - lx) - np.abs(c.y - ly) * 0.8) / np.sqrt(2.0)
        c.paint(rgb("ffd27a"), cover(diamond))
    c.paint(rgb("14040f"), below(c, ridge(w, h * 0.95, 0.025 * h, w / 3, 73)))


def rings_scene(c, rings_x, rings_y, radius, horizon):
    """Two interlocked rings rising over a night sea, mirrored in the swell."""
    w, h = c.width, c.height
    c.fill(vertical(c, [(0.0, rgb("03121b")), (horizon / h * 0.8, rgb("0c3a4a")),
                        (horizon / h, rgb("2a7283")), (min(horizon / h + 0.02, 1.0), rgb("0a2a36")),
                        (1.0, rgb("041319"))]))
    c.paint(np.ones(3), stars(c, int(w * h / 300), 12, 0, horizon, 0.8) *
            (1 - smoothstep(horizon * 0.5, horizon, c.y)))
    sky = c.y < horizon
    thickness = radius * 0.24

    left_x, right_x = rings_x - radius * 0.6, rings_x + radius * 0.6
    teal = thickness / 2 - np.abs(np.hypot(c.x - left_x, c.y - rings_y) - radius)
    coral = thickness / 2 - np.abs(np.hypot(c.x - right_x, c.y - rings_y) - radius)
    for band, colour in ((teal, TEAL), (coral, CORAL)):
        c.paint(colour, np.clip(np.exp(np.minimum(band, 0) / (radius * 0.35)) * 0.45, 0, 1))
    # Interlocking: the teal ring passes over the coral one at the top crossing only.
    coral_shown = np.where(c.y < rings_y, 1.0 - cover(teal + 2.0), 1.0)
    c.paint(TEAL, cover(teal))
    c.paint(CORAL, cover(coral) * coral_shown)
    # A bright core along each ring.
    c.paint(np.ones(3), cover(teal - thickness * 0.3) * 0.35)
    c.paint(np.ones(3), cover(coral - thickness * 0.3) * 0.3 * coral_shown)
    # Islands on the horizon: low humps, a few near the edges.
    rng = np.random.default_rng(80)
    for fraction in (0.08, 0.2, 0.74, 0.9):
        ix = fraction * w + rng.uniform(-0.03, 0.03) * w
        rx, ry = rng.uniform(0.05, 0.11) * w, rng.uniform(0.012, 0.03) * h
        c.paint(rgb("061820"), cover(ellipse(c, ix, horizon, rx, ry)) * sky)
    # The sea: the rings' colours broken into swell lines.
    sea = c.y >= horizon
    depth = np.clip((c.y - horizon) / (h - horizon), 0.0, 1.0)
    swell = noise(w, h, w / 6, 82, octaves=3)
    lines = 0.5 + 0.5 * np.sin(np.sqrt(np.maximum(c.y - horizon, 0.0)) * 7.0 + swell * 9.0)
    reflect_teal = np.exp(-((c.x - left_x) / (radius * 0.9)) ** 2)
    reflect_coral = np.exp(-((c.x - right_x) / (radius * 0.9)) ** 2)
    strength = sea * smoothstep(0.6, 1.0, lines) * (1 - depth) ** 1.5
    c.paint(TEAL, np.clip(strength * reflect_teal * 0.55, 0, 1))
    c.paint(CORAL, np.clip(strength * reflect_coral * 0.45, 0, 1))
    c.paint(rgb("bfe9ef"), np.clip(sea * smoothstep(0.93, 1.0, lines) * (1 - depth) * 0.25, 0, 1))
    fog(c, 83, horizon - 0.05 * h, horizon + 0.03 * h, rgb("6fb7c4"), 0.3, w / 4)


# ---------------------------------------------------------------------------------------------
# The pictures


def patcher_bg():
    """The window's backdrop: a dim moor night that fades out into the window fill below."""
    c = Canvas(1180, 740)
    w, h = c.width, c.height
    c.fill(vertical(c, [(0.0, rgb("0a0b16")), (0.5, rgb("10152a")), (1.0, rgb("0b0d18"))]))
    sky = 1 - smoothstep(h * 0.3, h * 0.7, c.y)
    c.paint(np.ones(3), stars(c, 420, 5, 0, h * 0.7, 0.55) * sky)
    c.paint(rgb("6f7fb0"), np.clip(glow(c, w * 0.82, h * 0.12, 140, 0.35), 0, 1))
    crescent = np.minimum(circle(c, w * 0.82, h * 0.12, 26),
                          -circle(c, w * 0.82 + 12, h * 0.12 - 8, 22))
    c.paint(rgb("c9c6b4"), cover(crescent) * 0.8)
    for index, (colour, base, amplitude) in enumerate(
            (("1a2240", 0.62, 0.05), ("141a33", 0.72, 0.04), ("0e1224", 0.83, 0.03))):
        c.paint(rgb(colour), below(c, ridge(w, base * h, amplitude * h, w / 2.5, 90 + index)))
        fog(c, 95 + index, (base - 0.07) * h, (base + 0.06) * h, rgb("4a5a86"), 0.22, w / 6)
    # Wide, faint mist across the middle, where the pages' panels sit.
    c.paint(rgb("2a3458"), np.clip(smoothstep(0.4, 0.9, noise(w, h, 260, 99)) * 0.18, 0, 1))
    # Opaque at the top, fading to nothing at the bottom and, a little, at the sides.
    fade = 1.0 - smoothstep(h * 0.55, h * 0.98, c.y)
    sides = smoothstep(0, w * 0.12, c.x) * smoothstep(0, w * 0.12, w - c.x)
    c.mask(fade * (0.75 + 0.25 * sides))
    return c


def capsule_vm():
    c = Canvas(260, 390)
    moor_scene(c, moon_x=178, moon_y=92, moon_r=30, horizon=232, stone_x=82, stone_size=46)
    return c


def capsule_vmo():
    c = Canvas(260, 390)
    tower_scene(c, sun_x=80, sun_y=250, sun_r=34, horizon=262, tower_x=172)
    return c


def capsule_qo():
    c = Canvas(260, 390)
    rings_scene(c, rings_x=130, rings_y=140, radius=52, horizon=250)
    return c


def banner_vm():
    c = Canvas(372, 120)
    moor_scene(c, moon_x=300, moon_y=32, moon_r=16, horizon=58, stone_x=96, stone_size=26)
    return c


def banner_vmo():
    """The tower banner, its sky fading out at the ends so that it sits on any panel."""
    c = Canvas(372, 120)
    tower_scene(c, sun_x=110, sun_y=80, sun_r=18, horizon=86, tower_x=262)
    ends = smoothstep(0, 46, c.x) * smoothstep(0, 46, c.width - c.x)
    top = smoothstep(0, 30, c.y)
    c.mask(np.maximum(ends * top, smoothstep(70, 100, c.y) * ends))
    return c


def banner_qo():
    c = Canvas(372, 120)
    rings_scene(c, rings_x=186, rings_y=52, radius=30, horizon=86)
    return c


def chat_bubble():
    """A speech bubble with three dots, over a smaller one: the chat link's icon."""
    c = Canvas(50, 50)
    back = np.maximum(rounded_rect(c, 22, 4, 47, 24, 7),
                      polygon(c, [(38, 22), (44, 30), (32, 23)]))
    c.paint(TEAL, cover(back))
    front = np.maximum(rounded_rect(c, 3, 14, 38, 40, 9),
                       polygon(c, [(9, 38), (6, 47), (19, 39)]))
    c.paint(rgb("0a0a0f"), cover(front + 1.5))
    c.paint(rgb("eeeef5"), cover(front))
    for dx in (11.5, 20.5, 29.5):
        c.paint(rgb("2a2a36"), cover(circle(c, dx, 27, 2.6)))
    return c


def app_logo():
    """The small logo: the icon's crescent on a round night plate."""
    c = Canvas(24, 24)
    plate = circle(c, 12, 12, 11.5)
    c.paint(vertical(c, [(0.0, rgb("2a3f75")), (1.0, rgb("121b38"))]), cover(plate))
    crescent = np.minimum(circle(c, 12, 12, 7.5), -circle(c, 15.5, 9.5, 6.5))
    c.paint(MOON, cover(crescent))
    return c


def app_icon():
    """The window icon: the moor under a crescent, on a rounded night-blue plate."""
    c = Canvas(128, 128)
    plate = rounded_rect(c, 4, 4, 124, 124, 26)
    scene = Canvas(128, 128)
    moor_scene(scene, moon_x=80, moon_y=44, moon_r=24, horizon=80, stone_x=38, stone_size=18)
    c.paint(scene.colour, cover(plate))
    c.paint(rgb("f5f5fa"), cover(np.minimum(plate, 1.5 - plate)) * 0.25)
    return c


# The walking marrow: pixel art, 40 x 38, drawn into a grid of palette keys so that every pixel is
# chosen; it looks the way it walks.
SPRITE_PALETTE = {
    ".": None,
    "k": (20, 26, 18, 255),     # outline
    "g": (62, 122, 52, 255),    # skin
    "G": (104, 170, 74, 255),   # stripe
    "l": (160, 208, 110, 255),  # highlight
    "s": (110, 76, 40, 255),    # stalk
    "w": (245, 245, 250, 255),  # eye white
    "p": (30, 30, 46, 255),     # pupil
    "r": (214, 96, 96, 255),    # cheek
    "h": (0, 0, 0, 90),         # shadow
}


def sprite_body():
    rows = [["."] * 40 for _ in range(30)]
    cx, top, bottom, half = 19.5, 6.0, 29.5, 10.5
    for y in range(30):
        for x in range(40):
            py, px = y + 0.5, x + 0.5
            t = (py - top) / (bottom - top)
            if t < 0 or t > 1:
                continue
            # A marrow: narrow at the neck, full at the belly.
            width = half * (0.62 + 0.38 * np.sin(np.pi * min(1.0, t * 1.15))) * (0.9 + 0.1 * t)
            if t > 0.85:
                width *= np.sqrt(max(0.0, 1 - ((t - 0.85) / 0.15) ** 2))
            if t < 0.08:
                width *= np.sqrt(max(0.0, 1 - ((0.08 - t) / 0.08) ** 2))
            d = abs(px - cx)
            if d < width:
                stripe = int((px - cx) / max(width, 1) * 3.5 + 10) % 2 == 0
                rows[y][x] = "G" if stripe else "g"
                if d > width - 1.2 or t > 0.96 or t < 0.03:
                    rows[y][x] = "k"
    # Highlight, stalk, eyes, cheeks.
    for y, x in ((10, 13), (11, 13), (12, 12), (13, 12), (14, 12)):
        rows[y][x] = "l"
    for y in range(1, 6):
        rows[y][19] = "s"
        rows[y][20] = "s" if y > 2 else "."
    rows[1][21] = "s"
    rows[1][22] = "s"
    for ex in (15, 22):
        for y in (14, 15, 16):
            rows[y][ex] = "w"
            rows[y][ex + 1] = "w"
        rows[15][ex + 1] = "p"
        rows[16][ex + 1] = "p"
    rows[19][14] = rows[19][25] = "r"
    rows[20][18] = rows[20][21] = "k"
    rows[21][19] = rows[21][20] = "k"
    return rows


def sprite_legs(step):
    """Rows 30 to 37: legs and shadow; the two steps swap the forward leg."""
    rows = [["."] * 40 for _ in range(8)]
    for y in (5, 6, 7):
        for x in range(5, 35):
            if abs(x + 0.5 - 20) / 15 + abs(y - 6.3) / 1.8 < 1.05:
                rows[y][x] = "h"
    left, right = (13, 25) if step == 0 else (16, 22)
    for y in range(0, 5):
        rows[y][left] = rows[y][left + 1] = "k"
        rows[y][right] = rows[y][right + 1] = "k"
    for x in (left - 1, left, left + 1, left + 2):
        rows[5][x] = "k"
    for x in (right - 1, right, right + 1, right + 2):
        rows[5][x] = "k"
    return rows


def sprite_image(rows):
    pixels = np.zeros((len(rows), len(rows[0]), 4), dtype=np.uint8)
    for y, row in enumerate(rows):
        for x, key in enumerate(row):
            colour = SPRITE_PALETTE[key]
            if colour is not None:
                pixels[y, x] = colour
    return pixels


# ---------------------------------------------------------------------------------------------
# Encoding

def lossy(quality):
    """cwebp options: lossy colour, and an exact alpha plane when the source has one."""
    return ["-q", str(quality), "-m", "6", "-sharp_yuv", "-alpha_q", "100"]


PICTURES = {
    # key: (drawing, cwebp options, has alpha)
    "app_icon": (app_icon, lossy(92), True),
    "patcher_bg": (patcher_bg, lossy(80), True),
    "capsule_vm": (capsule_vm, lossy(84), False),
    "capsule_vmo": (capsule_vmo, lossy(84), False),
    "capsule_qo": (capsule_qo, lossy(84), False),
    "banner_vm": (banner_vm, lossy(84), False),
    "banner_vmo": (banner_vmo, lossy(86), True),
    "banner_qo": (banner_qo, lossy(84), False),
    "discord": (chat_bubble, lossy(92), True),
    "app_logo": (app_logo, lossy(95), True),
}
WALK_FRAME_MS = 220


def write_png(path, pixels):
    """pixels: (height, width, 3 or 4) uint8."""
    height, width, channels = pixels.shape
    raw = b"".join(b"\x00" + pixels[y].tobytes() for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    colour_type = 6 if channels == 4 else 2
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def encode_picture(cwebp, key, work, output_dir):
    draw, options, has_alpha = PICTURES[key]
    pixels = draw().straight_bytes()
    alpha = pixels[..., 3]
    if has_alpha:
        # cwebp writes no alpha at all for a fully opaque source.
        assert alpha.min() < 255, f"{key} has no transparency"
    else:
        assert alpha.min() == 255, f"{key} should be opaque"
        pixels = pixels[..., :3]
    png = os.path.join(work, f"{key}.png")
    write_png(png, pixels)
    run([cwebp, *options, png, "-o", os.path.join(output_dir, f"{key}.webp")])


def encode_walk(cwebp, webpmux, work, output_dir):
    """Two frames of 220 ms, endless: all of the first, then the legs only (36 x 8 at 2, 30)."""
    first = sprite_image(sprite_body() + sprite_legs(0))
    second = sprite_image(sprite_legs(1))[:, 2:38]
    frames = []
    for name, pixels in (("walk_0", first), ("walk_1", second)):
        png = os.path.join(work, f"{name}.png")
        webp = os.path.join(work, f"{name}.webp")
        write_png(png, pixels)
        run([cwebp, "-lossless", "-exact", "-z", "9", png, "-o", webp])
        frames.append(webp)
    # No blending and no disposal: the legs' rectangle replaces its pixels outright.
    run([webpmux, "-frame", frames[0], f"+{WALK_FRAME_MS}+0+0+0-b",
         "-frame", frames[1], f"+{WALK_FRAME_MS}+2+30+0-b",
         "-loop", "0", "-bgcolor", "0,0,0,0", "-o", os.path.join(output_dir, "marrow_walk.webp")])


def main():
    args = [a for a in sys.argv[1:] if a != "--keep-png"]
    if len(args) != 3:
        sys.exit(__doc__)
    cwebp, webpmux, output_dir = args
    os.makedirs(output_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        if "--keep-png" in sys.argv:
            work = output_dir
        for key in PICTURES:
            encode_picture(cwebp, key, work, output_dir)
        encode_walk(cwebp, webpmux, work, output_dir)


if __name__ == "__main__":
    main()
