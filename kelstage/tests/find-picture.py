#!/usr/bin/env python3
"""Whether a picture appears, pixel for pixel, inside a window grab.

Usage: find-picture.py GRAB PICTURE
Prints "X Y" (the picture's top-left corner in the grab) and exits 0 when it is found,
exits 1 when it is not. Both files are read through ImageMagick's convert as 8-bit RGB.
"""
import subprocess
import sys


def rgb(path):
    data = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "ppm:-"],
                          check=True, capture_output=True).stdout
    # P6, width, height, maximum value, one blank, then the rows.
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height * 3]


def find(grab, picture):
    gw, gh, gpixels = grab
    pw, ph, ppixels = picture
    if pw == 0 or ph == 0 or pw > gw or ph > gh:
        return None
    rows = [ppixels[y * pw * 3:(y + 1) * pw * 3] for y in range(ph)]
    for y in range(gh - ph + 1):
        line = gpixels[y * gw * 3:(y + 1) * gw * 3]
        at = line.find(rows[0])
        while at >= 0:
            if at % 3 == 0:
                x = at // 3
                if all(gpixels[((y + r) * gw + x) * 3:((y + r) * gw + x + pw) * 3] == rows[r]
                       for r in range(1, ph)):
                    return x, y
            at = line.find(rows[0], at + 1)
    return None


def main():
    found = find(rgb(sys.argv[1]), rgb(sys.argv[2]))
    if found is None:
        return 1
    print(f"{found[0]} {found[1]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
