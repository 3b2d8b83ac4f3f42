# SPDX-License-Identifier: GPL-3.0-or-later
"""Screen contents: grabs of the root window as pixels, compared to see that something was
drawn."""

import re

from . import Failure

class Image:
    """A screen grab as 8-bit RGB rows."""

    def __init__(self, ppm):
        tokens = []
        pos = 0
        while len(tokens) < 4:
            match = re.compile(rb"\s*(#[^\n]*\n|\S+)").match(ppm, pos)
            if match is None:
                raise Failure("ImageMagick's import gave no readable PPM image")
            pos = match.end()
            if not match.group(1).startswith(b"#"):
                tokens.append(match.group(1))
        if tokens[0] != b"P6":
            raise Failure(f"expected a binary PPM image from import, got {tokens[0]!r}")
        self.width, self.height, maxval = (int(t) for t in tokens[1:])
        pixels = ppm[pos + 1 :]  # one white-space byte ends the header
        if maxval > 255:  # two bytes a channel, high byte first
            pixels = pixels[0::2]
        self.pixels = pixels[: self.width * self.height * 3]

    def row(self, x, y, width):
        start = (y * self.width + x) * 3
        return self.pixels[start : start + width * 3]

    def region(self, box):
        x, y, width, height = clip(box, self.width, self.height)
        return b"".join(self.row(x, y + i, width) for i in range(height))

    def changed(self, other, box):
        """Screen points inside box whose colour differs between the two grabs."""
        x, y, width, height = clip(box, self.width, self.height)
        points = []
        for i in range(height):
            mine, theirs = self.row(x, y + i, width), other.row(x, y + i, width)
            if mine == theirs:
                continue
            for j in range(width):
                if mine[3 * j : 3 * j + 3] != theirs[3 * j : 3 * j + 3]:
                    points.append((x + j, y + i))
        return points


def clip(box, screen_width, screen_height):
    x, y, width, height = box
    left, top = max(0, x), max(0, y)
    right, bottom = min(screen_width, x + width), min(screen_height, y + height)
    return left, top, max(0, right - left), max(0, bottom - top)
