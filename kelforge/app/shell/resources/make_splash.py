#!/usr/bin/env python3
"""Writes the splash movie resource: a 32-bit little-endian length, then the zlib stream of
a short GIF (a handset's screen whose mixer faders rise one after another, then a chord of
notes). Needs ImageMagick's convert. Usage: make_splash.py OUT [--frames N] [--size WxH]
[--delay CS] [--raw GIF]"""
import argparse
import os
import struct
import subprocess
import tempfile
import zlib

INK = (0x20, 0x30, 0x48)
SCREEN = (0x6c, 0xc4, 0xff)
FADER = (0x90, 0xa0, 0xb0)
KNOB = (0xff, 0xff, 0xff)
NOTE = (0xe8, 0xc0, 0x4a)


def frame(width, height, step, steps):
    pixels = [[(255, 255, 255)] * width for _ in range(height)]

    def box(x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(height, y1)):
            row = pixels[y]
            for x in range(max(0, x0), min(width, x1)):
                row[x] = colour

    box(width // 8, height // 10, width * 7 // 8, height * 9 // 10, INK)
    box(width // 8 + 6, height // 10 + 6, width * 7 // 8 - 6, height * 4 // 10, SCREEN)
    faders = 5
    top = height * 45 // 100
    bottom = height * 85 // 100
    for i in range(faders):
        x = width // 8 + 14 + i * (width * 3 // 4 - 28) // (faders - 1)
        box(x - 1, top, x + 2, bottom, FADER)
        # Each fader rises in its own part of the movie.
        rise = min(1.0, max(0.0, step * faders / max(1, steps - 1) - i))
        y = int(bottom - 6 - rise * (bottom - top - 12))
        box(x - 6, y - 3, x + 7, y + 4, KNOB)
        if rise >= 1.0:
            ny = height // 10 + 14 + (i % 3) * 8
            box(x - 4, ny, x + 3, ny + 6, NOTE)
            box(x + 2, ny - 10, x + 3, ny, NOTE)
    return pixels


def write_ppm(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    with open(path, "wb") as out:
        out.write(b"P6 %d %d 255\n" % (width, height))
        out.write(bytes(v for row in pixels for p in row for v in p))


def without_loop(data):
    """The movie plays once: convert's looping application extension is taken out."""
    marker = b"\x21\xff\x0bNETSCAPE2.0\x03\x01"
    at = data.find(marker)
    if at < 0:
        return data
    return data[:at] + data[at + len(marker) + 3:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--frames", type=int, default=30)
    parser.add_argument("--size", default="240x180")
    parser.add_argument("--delay", type=int, default=5, help="hundredths of a second a frame")
    parser.add_argument("--raw", help="also keep the GIF here")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    with tempfile.TemporaryDirectory() as work:
        names = []
        for step in range(args.frames):
            name = os.path.join(work, "f%03d.ppm" % step)
            write_ppm(name, frame(width, height, step, args.frames))
            names.append(name)
        gif = os.path.join(work, "movie.gif")
        subprocess.run(["convert", "-delay", str(args.delay), *names, "-layers", "Optimize", gif], check=True)
        data = without_loop(open(gif, "rb").read())
    if args.raw:
        open(args.raw, "wb").write(data)
    with open(args.out, "wb") as out:
        out.write(struct.pack("<I", len(data)))
        out.write(zlib.compress(data, 9))


if __name__ == "__main__":
    main()
