#!/usr/bin/python3
"""Writes, as midicsv text, a seeded format-1 song of four tracks for the build benchmarks.

Usage: make_csv_song.py EVENTS SEED OUT.csv   (then csvmidi OUT.csv OUT.mid)

Track n plays on channel n: a program change, then notes 30-120 ticks long one after another
(a rest of 0-60 ticks between some), and a volume change every 50 events; EVENTS channel
messages in all, shared evenly by the four tracks. Division 480, the default tempo.
"""
import random
import sys


def main():
    events, seed, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    tracks = 4
    lines = ["0, 0, Header, 1, %d, 480" % tracks]
    for track in range(tracks):
        number = track + 1
        channel = track
        budget = events // tracks + (1 if track < events % tracks else 0)
        lines.append("%d, 0, Start_track" % number)
        lines.append("%d, 0, Program_c, %d, %d" % (number, channel, rng.randrange(128)))
        written, tick = 1, 0
        while written < budget:
            if written % 50 == 0:
                lines.append("%d, %d, Control_c, %d, 7, %d" % (number, tick, channel, rng.randrange(40, 128)))
                written += 1
                continue
            if budget - written < 2:
                break
            key = rng.randrange(36, 96)
            length = rng.randrange(30, 121)
            lines.append("%d, %d, Note_on_c, %d, %d, %d" % (number, tick, channel, key, rng.randrange(40, 128)))
            tick += length
            lines.append("%d, %d, Note_off_c, %d, %d, 0" % (number, tick, channel, key))
            written += 2
            tick += rng.choice((0, 0, 0, rng.randrange(1, 61)))
        lines.append("%d, %d, End_track" % (number, tick))
    lines.append("0, 0, End_of_file")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
