#!/usr/bin/env python3
"""The pixels of a song's note bars, worked out from the note list midicsv reads from it.

Usage: midi_notes.py MID LEFT RIGHT TOP BOTTOM DURATION CLIENT_WIDTH CLIP_LEFT CLIP_TOP CLIP_RIGHT CLIP_BOTTOM

The song's ticks are milliseconds (the test song's tempo and division make them so). Notes of
MIDI channel 1 in time order. A note longer than 255 ticks is played as pieces: gate 255 every
252 ticks, then the rest. A gate of 255 holds the note: its bar waits for the next note of the
same pitch, whose bar then starts at the held x, or runs to the client's right edge at the end.
Each bar is a tick of three rows at its start, a row from x to x + length and a tick at its end;
x = LEFT + trunc(time / DURATION * width), length = max(1, trunc(width * gate / DURATION)),
y = BOTTOM - pitch * (BOTTOM - TOP) // 98. Prints the clipped pixels, one "x y" a line.
"""
import math
import subprocess
import sys


def pieces(midi):
    notes = []
    ons = {}
    for line in subprocess.run(["midicsv", midi], capture_output=True, text=True, check=True).stdout.splitlines():
        f = [v.strip() for v in line.split(",")]
        if len(f) < 6 or f[2] not in ("Note_on_c", "Note_off_c") or f[3] != "0":
            continue
        time, key, velocity = int(f[1]), int(f[4]), int(f[5])
        if f[2] == "Note_on_c" and velocity > 0:
            ons[key] = time
        elif key in ons:
            start = ons.pop(key)
            notes.append((start, key, time - start))
    out = []
    for start, key, gate in sorted(notes, key=lambda n: n[0]):
        while gate > 255:
            out.append((start, key, 255))
            start += 252
            gate -= 252
        out.append((start, key, gate))
    return sorted(out, key=lambda n: n[0])


def main():
    midi = sys.argv[1]
    left, right, top, bottom, duration, width, cl, ct, cr, cb = (int(v) for v in sys.argv[2:12])
    w = max(0, right - left)
    h = bottom - top
    pixels = set()

    def bar(x0, length, y):
        a, b = x0, x0 + length
        for yy in (y - 1, y, y + 1):
            pixels.add((a, yy))
            pixels.add((b, yy))
        for x in range(a, b):
            pixels.add((x, y))

    held = []
    previous_x = -math.inf
    for time, key, gate in pieces(midi):
        if previous_x >= width:
            break
        p = min(max(key, 21), 119)
        y = bottom - p * h // 98
        x = left + math.trunc(time / duration * w)
        previous_x = x
        if gate >= 255:
            held.append((p, x))
            continue
        start, length = x, max(1, math.trunc(w * gate / duration))
        for i, (hp, hx) in enumerate(held):
            if hp == p:
                length += x - hx
                start = hx
                del held[i]
                break
        bar(start, length, y)
    for p, x in held:
        bar(x, width - x, bottom - p * h // 98)
    for x, y in sorted(pixels):
        if cl <= x < cr and ct <= y < cb:
            print(x, y)


if __name__ == "__main__":
    main()
