#!/usr/bin/env python3
"""The rows of each waveform column, worked out from samples another decoder wrote.

Usage: waveform_columns.py RAW LEFT RIGHT TOP BOTTOM CLIP_LEFT CLIP_TOP CLIP_RIGHT CLIP_BOTTOM

RAW holds signed 16-bit little-endian mono samples. The item spans the client columns
[LEFT, RIGHT) and the rows [TOP, BOTTOM); drawing is clipped to [CLIP_LEFT, CLIP_RIGHT) x
[CLIP_TOP, CLIP_BOTTOM). Column j covers trunc(j * s) for trunc(s) samples, s = n / width (one
sample when that span is empty); its line runs from the maximum's row down to, not including,
the minimum's row (one row when both are the same). Prints "x first_row end_row" for every
column inside the clip, with an empty range as "x 0 0".
"""
import math
import struct
import sys


def main():
    raw = open(sys.argv[1], "rb").read()
    left, right, top, bottom, cl, ct, cr, cb = (int(v) for v in sys.argv[2:10])
    samples = struct.unpack("<%dh" % (len(raw) // 2), raw[: len(raw) // 2 * 2])
    n = len(samples)
    width = max(0, right - left)
    per_column = n / width
    centre = top + (bottom - top) // 2
    scale = -(bottom - top - 2) / 65536
    for j in range(width):
        x = left + j
        if x < cl or x >= cr:
            continue
        first = math.trunc(j * per_column)
        if first >= n:
            break
        count = max(1, math.trunc(per_column))
        span = samples[first:min(n, first + count)]
        hi, lo = max(span), min(span)
        y_high = centre + math.trunc(hi * scale)
        y_low = centre + math.trunc(lo * scale)
        end = y_high + 1 if hi == lo else y_low
        a, b = max(y_high, ct), min(end, cb)
        print(x, a, b) if a < b else print(x, 0, 0)


if __name__ == "__main__":
    main()
