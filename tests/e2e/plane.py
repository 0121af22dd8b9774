#!/usr/bin/env python3
"""Exact plane arithmetic for the deep end-to-end tests: bound texts of any length read as
rationals, pixel (i, j) of a W x H picture showing xmin + i (xmax - xmin) / W, ymax - j (ymax - ymin) / H.

  plane.py nearest W H XMIN XMAX YMAX YMIN TX TY
      prints "I J", the pixel whose sample point is nearest (TX, TY); fails if that pixel lies
      outside the picture.
  plane.py wheel W H I J NOTCHES XMIN XMAX YMAX YMIN XMIN' XMAX' YMAX' YMIN'
      checks that the second view is the first zoomed by 2^-NOTCHES about the sample point of
      pixel (I, J), which stays where it was: each bound within 1/2000 of the new view's pixel
      spacing of the exact one, as the deep views write them.
  plane.py centre W H I J XMIN XMAX YMAX YMIN XMIN' XMAX' YMAX' YMIN'
      checks that the second view is the first moved so that the sample point of pixel (I, J) lies
      in the middle of the picture, bounds within 1/2000 of a pixel spacing as above.
  plane.py narrower XMIN XMAX WIDTH
      succeeds if |XMAX - XMIN| < WIDTH.
  plane.py width XMIN XMAX
      prints |XMAX - XMIN| with 4 significant digits.
"""
import sys
from decimal import Decimal
from fractions import Fraction


def exact(text):
    return Fraction(Decimal(text))


def fail(message):
    print(f"plane.py: {message}", file=sys.stderr)
    sys.exit(1)


def sample(bounds, width, height, i, j):
    xmin, xmax, ymax, ymin = bounds
    return xmin + i * (xmax - xmin) / width, ymax - j * (ymax - ymin) / height


def nearest(args):
    width, height = int(args[0]), int(args[1])
    xmin, xmax, ymax, ymin, tx, ty = map(exact, args[2:8])
    # round() of a Fraction rounds halves to even; either neighbour is as near.
    i = round((tx - xmin) * width / (xmax - xmin))
    j = round((ymax - ty) * height / (ymax - ymin))
    if not (0 <= i < width and 0 <= j < height):
        fail(f"the target lies at pixel ({i}, {j}), outside the {width} x {height} picture")
    print(i, j)


# The texts of NEW, each within 1/2000 of the pixel spacing of the exact bounds WANT.
def expect_bounds(texts, want, width, height, what):
    spacing = min(abs(want[1] - want[0]) / width, abs(want[2] - want[3]) / height)
    for name, text, bound in zip(["xmin", "xmax", "ymax", "ymin"], texts, want):
        off = abs(exact(text) - bound) / spacing
        if off > Fraction(1, 2000):
            fail(f"{name} {text} lies {float(off):.3g} pixels from {what}")


def wheel(args):
    width, height, i, j, notches = map(int, args[:5])
    old = list(map(exact, args[5:9]))
    px, py = sample(old, width, height, i, j)
    factor = Fraction(1, 2**notches) if notches >= 0 else Fraction(2 ** -notches)
    want = [px + (old[0] - px) * factor, px + (old[1] - px) * factor,
            py + (old[2] - py) * factor, py + (old[3] - py) * factor]
    expect_bounds(args[9:13], want, width, height,
                  f"the zoom by 2^-{notches} about pixel ({i}, {j}) of the view before")


def centre(args):
    width, height, i, j = map(int, args[:4])
    old = list(map(exact, args[4:8]))
    px, py = sample(old, width, height, i, j)
    mx, my = sample(old, width, height, Fraction(width, 2), Fraction(height, 2))
    want = [old[0] + px - mx, old[1] + px - mx, old[2] + py - my, old[3] + py - my]
    expect_bounds(args[8:12], want, width, height, f"the view before centred on its pixel ({i}, {j})")


def narrower(args):
    xmin, xmax, limit = map(exact, args[:3])
    sys.exit(0 if abs(xmax - xmin) < limit else 1)


def width(args):
    xmin, xmax = map(exact, args[:2])
    print(f"{float(abs(xmax - xmin)):.4g}")


commands = {"nearest": (nearest, 8), "wheel": (wheel, 13), "centre": (centre, 12), "narrower": (narrower, 3), "width": (width, 2)}
if len(sys.argv) < 2 or sys.argv[1] not in commands or len(sys.argv) - 2 != commands[sys.argv[1]][1]:
    fail("usage: see the header of " + sys.argv[0])
commands[sys.argv[1]][0](sys.argv[2:])
