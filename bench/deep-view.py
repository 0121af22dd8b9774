#!/usr/bin/env python3
# Prints the four exact bound texts of a view: centre file (real part, imaginary part, one a line),
# width as a decimal, picture width and height:  deep-view.py bench/flake.txt 1.8e-157 640 360
import sys
from decimal import Decimal, getcontext
from fractions import Fraction

sys.set_int_max_str_digits(1000000)
getcontext().prec = 100000
re_text, im_text = open(sys.argv[1]).read().split()[:2]
cr, ci = Fraction(Decimal(re_text)), Fraction(Decimal(im_text))
w = Fraction(Decimal(sys.argv[2]))
h = w * int(sys.argv[4]) / int(sys.argv[3])
digits = 40
while True:
    values = [cr - w / 2, cr + w / 2, ci + h / 2, ci - h / 2]
    if all((v * 10**digits).denominator == 1 for v in values):
        break
    digits += 1
print(" ".join(f"{(v * 10**digits).numerator}e-{digits}" for v in values))
