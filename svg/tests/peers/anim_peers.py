#!/usr/bin/env python3
"""Animation frames of svgframe against two outside players at the same document times.

Batik's rasterizer draws every fixture at one time per JVM start (-snapshotTime); headless
Chromium draws all fixtures at all times in one start: a page of iframes, each holding one
document paused with pauseAnimations() and setCurrentTime(t), cut from one screenshot.
Chromium needs animate in place of animateColor, which the page rewrites. Our frames are
drawn with the times in reverse order, so every frame after the first is a backward seek.
A frame passes when at most 0.5% of its pixels differ beyond ImageMagick's -fuzz 30%.
Exit 77 (skipped) when a tool is missing.

  anim_peers.py --svgframe PATH [--fixtures DIR] [--out DIR] [--keep]
"""
import argparse
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

from peer_home import peer_env

TIMES = [0, 400, 1000, 1700, 2600, 4000]
LIMIT = 0.005
# What a player does not do: Batik refuses discard, Chromium ignores it on seeks (timing.svg
# holds a discard). Batik also drops the value of an element whose min extends its active
# duration past its simple duration (fill freeze keeps it, as Chromium shows) and does not
# begin an element on a syncbase offset from another syncbase-begun element (minmax.svg,
# syncbase.svg); those two are compared with Chromium only. Batik does not animate
# stroke-dasharray (dashes.svg keeps its base dashes there): Chromium only.
NOT_FOR = {"batik": {"timing", "minmax", "syncbase", "dashes"}, "chromium": {"timing"}}
# Frames where we follow SMIL and a player does not: after min kept minmax.svg's second
# element open past its 1.2 s simple duration, fill freeze keeps the value at the end of that
# duration; Chromium freezes the value 0.8 s into a second, unrequested iteration.
NOT_AT = {("chromium", "minmax"): {2600, 4000}}


def size_of(text):
    w = re.search(r'<svg[^>]*\swidth="(\d+)"', text)
    h = re.search(r'<svg[^>]*\sheight="(\d+)"', text)
    return int(w.group(1)), int(h.group(1))


def differing(a, b):
    run = subprocess.run(["compare", "-metric", "AE", "-fuzz", "30%", a, b, "null:"],
                         capture_output=True, text=True)
    try:
        return int(float(run.stderr.split()[0]))
    except (ValueError, IndexError):
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--svgframe", required=True)
    parser.add_argument("--fixtures", default=os.path.join(os.path.dirname(__file__), "..", "data", "anim"))
    parser.add_argument("--out")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    tools = {"rasterizer": shutil.which("rasterizer"), "chromium": shutil.which("chromium"),
             "compare": shutil.which("compare"), "convert": shutil.which("convert")}
    missing = [name for name, path in tools.items() if path is None]
    if missing:
        print("anim_peers: skipped, missing " + ", ".join(missing))
        return 77
    out = args.out or tempfile.mkdtemp(prefix="anim_peers_")
    os.makedirs(out, exist_ok=True)
    names = sorted(f[:-4] for f in os.listdir(args.fixtures) if f.endswith(".svg"))
    texts = {n: open(os.path.join(args.fixtures, n + ".svg"), encoding="utf-8").read() for n in names}

    # Ours, backwards through the times.
    for n in names:
        order = list(reversed(TIMES))
        subprocess.run([args.svgframe, os.path.join(args.fixtures, n + ".svg"), "--times",
                        ",".join(str(t) for t in order), "-o", os.path.join(out, "ours_%s_%%d.png" % n)],
                       check=True)
        for k, t in enumerate(order):
            os.replace(os.path.join(out, "ours_%s_%d.png" % (n, k)), os.path.join(out, "ours_%s_%d.png" % (n, t)))

    env = peer_env(os.path.join(out, "home"))
    # Batik: one start per time over the whole folder.
    batik_files = [os.path.join(args.fixtures, n + ".svg") for n in names if n not in NOT_FOR["batik"]]
    for t in TIMES:
        folder = os.path.join(out, "batik_%d" % t)
        subprocess.run(["rasterizer", "-d", folder, "-snapshotTime", "%g" % (t / 1000.0), "-bg", "255.255.255.255",
                        "-m", "image/png"] + batik_files, capture_output=True, timeout=300, env=env)

    # Chromium: one start for every fixture and time.
    cells, y, widest = [], 0, 0
    for n in names:
        if n in NOT_FOR["chromium"]:
            continue
        w, h = size_of(texts[n])
        body = re.sub(r"<\?xml[^>]*\?>", "", texts[n]).replace("animateColor", "animate")
        for k, t in enumerate(TIMES):
            doc = ("<!DOCTYPE html><html><body style='margin:0;background:#fff'>%s<script>var s=document."
                   "querySelector('svg');s.pauseAnimations();s.setCurrentTime(%g);</script></body></html>"
                   % (body, t / 1000.0))
            cells.append((n, t, k * w, y, w, h, doc))
        widest = max(widest, w * len(TIMES))
        y += h
    page = "".join("<iframe style='position:absolute;left:%dpx;top:%dpx;width:%dpx;height:%dpx;border:0' "
                   "srcdoc=\"%s\"></iframe>" % (x, top, w, h, html.escape(doc, quote=True))
                   for (_, _, x, top, w, h, doc) in cells)
    page_file = os.path.join(out, "page.html")
    with open(page_file, "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html><html><body style='margin:0'>" + page + "</body></html>")
    shot = os.path.join(out, "chromium.png")
    subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
                    "--window-size=%d,%d" % (widest, y), "--virtual-time-budget=3000", "--screenshot=" + shot,
                    "file://" + page_file], capture_output=True, timeout=300, env=env)
    for (n, t, x, top, w, h, _) in cells:
        subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, top), "+repage", "-alpha", "off",
                        os.path.join(out, "chromium_%s_%d.png" % (n, t))], check=False)

    failures, compared = [], 0
    for n in names:
        w, h = size_of(texts[n])
        for t in TIMES:
            ours = os.path.join(out, "ours_%s_%d.png" % (n, t))
            for player, theirs in (("batik", os.path.join(out, "batik_%d" % t, n + ".png")),
                                   ("chromium", os.path.join(out, "chromium_%s_%d.png" % (n, t)))):
                if n in NOT_FOR[player] or t in NOT_AT.get((player, n), ()):
                    continue
                count = differing(ours, theirs) if os.path.exists(theirs) else None
                compared += 1
                if count is None or count > LIMIT * w * h:
                    failures.append("%s at %d ms against %s: %s pixels apart" % (n, t, player, count))
    for line in failures:
        print("anim_peers: " + line)
    print("%d passed, %d failed" % (compared - len(failures), len(failures)))
    if not args.keep and args.out is None:
        shutil.rmtree(out)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
