#!/usr/bin/env python3
"""Draws assets/quartzvale-controller.png, the game controller that the controller
configuration screen shows (1280x720, transparent around the pad). Each control sits
where the screen highlights it: the highlight's bottom-left corner plus 20 units, in
canvas coordinates with y upwards. The bands where the screen writes its texts stay clear."""

import os
import struct
import zlib

WIDTH, HEIGHT = 1280, 720
BODY, EDGE, DARK, STICK = (205, 205, 212, 255), (120, 120, 130, 255), (70, 70, 78, 255), (95, 95, 104, 255)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def ring(cx, cy, r, width=3):
    return lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


# Drawn in order, later shapes over earlier ones.
SHAPES = [
    (box(243, 465, 323, 500), EDGE), (box(957, 465, 1037, 500), EDGE),        # shoulder buttons
    (box(248, 503, 318, 540), DARK), (box(962, 503, 1032, 540), DARK),        # triggers
    (disc(330, 260, 140), EDGE), (disc(950, 260, 140), EDGE), (box(330, 200, 950, 475), EDGE),
    (disc(330, 260, 134), BODY), (disc(950, 260, 134), BODY), (box(330, 206, 950, 469), BODY),
    (disc(486, 266, 48), EDGE), (disc(486, 266, 34), STICK), (ring(486, 266, 34), DARK),  # left stick
    (disc(793, 266, 48), EDGE), (disc(793, 266, 34), STICK), (ring(793, 266, 34), DARK),  # right stick
    (box(323, 295, 353, 390), DARK), (box(290, 327, 385, 357), DARK),          # D-pad
    (disc(939, 302, 19), (60, 170, 80, 255)), (disc(980, 343, 19), (200, 60, 60, 255)),   # A, B
    (disc(898, 343, 19), (60, 100, 200, 255)), (disc(939, 385, 19), (220, 190, 50, 255)),  # X, Y
    (disc(590, 422, 12), DARK), (disc(689, 422, 12), DARK), (disc(639, 468, 18), EDGE),    # back, start, guide
]


def pixel(x, y):
    colour = (0, 0, 0, 0)
    for inside, fill in SHAPES:
        if inside(x, y):
            colour = fill
    return colour


def png(rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    rows = []
    for row in range(HEIGHT):
        y = HEIGHT - 1 - row
        rows.append(b"".join(bytes(pixel(x, y)) for x in range(WIDTH)))
    path = os.path.join(os.path.dirname(__file__), "..", "assets", "quartzvale-controller.png")
    with open(path, "wb") as f:
        f.write(png(rows))


if __name__ == "__main__":
    main()
