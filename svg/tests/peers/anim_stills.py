#!/usr/bin/env python3
"""Moments that neither outside animation player shows (discard, wall-clock begins) against
stills written by hand for those moments and drawn by librsvg.

In the folder, NAME.svg is an animated document and NAME@MS.svg the still of its moment MS;
an optional NAME.keys lists key presses, one "MS CHARACTER" a line (UTF-8), for access keys.
svgframe draws NAME.svg at each moment in order of time, pressing the keys at their times (a discarded element stays gone on a
backward seek, SVG Tiny 1.2 16.2.10); rsvg-convert draws the stills. A frame passes when at most 0.5% of
its pixels differ beyond ImageMagick's -fuzz 30%. Exit 77 (skipped) when a tool is missing.

  anim_stills.py --svgframe PATH [--stills DIR]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

LIMIT = 0.005


def key_options(path):
    options = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as keys:
            for line in keys:
                if line.strip():
                    time, character = line.rstrip("\n").split(" ", 1)
                    options += ["--key", "%d:%s" % (int(time), character)]
    return options


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--svgframe", required=True)
    parser.add_argument("--stills", default=os.path.join(os.path.dirname(__file__), "..", "data", "anim-stills"))
    args = parser.parse_args()
    missing = [tool for tool in ("rsvg-convert", "compare", "identify") if shutil.which(tool) is None]
    if missing:
        print("anim_stills: skipped, missing " + ", ".join(missing))
        return 77
    moments = {}
    for name in sorted(os.listdir(args.stills)):
        match = re.fullmatch(r"(.+)@(\d+)\.svg", name)
        if match:
            moments.setdefault(match.group(1), []).append(int(match.group(2)))
    failures, compared = [], 0
    with tempfile.TemporaryDirectory(prefix="anim_stills_") as out:
        for document, times in sorted(moments.items()):
            order = sorted(times)
            subprocess.run([args.svgframe, os.path.join(args.stills, document + ".svg"), "--times",
                            ",".join(str(t) for t in order), "-o", os.path.join(out, "ours_%d.png")] +
                           key_options(os.path.join(args.stills, document + ".keys")), check=True)
            for k, t in enumerate(order):
                ours = os.path.join(out, "ours_%d.png" % k)
                theirs = os.path.join(out, "still.png")
                subprocess.run(["rsvg-convert", os.path.join(args.stills, "%s@%d.svg" % (document, t)), "-o",
                                theirs], check=True)
                size = subprocess.run(["identify", "-format", "%w %h", theirs], capture_output=True, text=True)
                w, h = (int(v) for v in size.stdout.split())
                run = subprocess.run(["compare", "-metric", "AE", "-fuzz", "30%", ours, theirs, "null:"],
                                     capture_output=True, text=True)
                try:
                    count = int(float(run.stderr.split()[0]))
                except (ValueError, IndexError):
                    count = None
                compared += 1
                if count is None or count > LIMIT * w * h:
                    failures.append("%s at %d ms: %s pixels apart" % (document, t, count))
    for line in failures:
        print("anim_stills: " + line)
    print("%d passed, %d failed" % (compared - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
