#!/usr/bin/env python3
"""Text drawn with SVG fonts by svgframe against Batik's rasterizer.

Each case is one small document built from the table below: the shared font "Blocks" (glyphs
of plain polygons, so that the players' edges differ only in antialiasing) and a body of text.
Batik draws every case in one JVM start. A case passes when at most 1% of its pixels differ
beyond ImageMagick's -fuzz 30%. Exit 77 (skipped) when a tool is missing.

Batik lacks or draws otherwise: textArea, tbreak, line-increment and display-align (SVG 1.2
text, which Batik's rasterizer does not draw), and the cases listed in NOT_BATIK with the
reason; unit tests and our reference frames decide those.

  text_peers.py --svgframe PATH [--out DIR] [--keep] [--only NAME,...]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from peer_home import peer_env

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from anim_peers import differing  # noqa: E402

LIMIT = 0.01
WIDTH, HEIGHT = 320, 100

# Glyphs in a 1000-unit em: a square, a tall bar with a bowl, an f, an i with a dot, the
# ligature fi (a frame), two forms of e chosen by language, four Arabic forms of beh, a
# missing glyph (an open box), a space and named glyphs for kerning by name; its own
# decoration metrics.
FONT = """<font horiz-adv-x="600"><font-face font-family="Blocks" font-style="normal" units-per-em="1000" ascent="800"
  descent="200" underline-position="-100" underline-thickness="50" overline-position="750"
  overline-thickness="50" strikethrough-position="300" strikethrough-thickness="50"/>
<missing-glyph d="M50 0h500v700h-500zM120 70v560h360v-560z"/>
<glyph unicode=" " horiz-adv-x="400"/>
<glyph unicode="fi" horiz-adv-x="800" d="M50 0h700v700h-700zM200 150v400h400v-400z"/>
<glyph unicode="a" glyph-name="ga" d="M50 0h500v500h-500z"/>
<glyph unicode="b" glyph-name="gb" d="M50 0h150v800h-150zM50 0h500v400h-500z"/>
<glyph unicode="f" d="M50 0h150v600h350v100h-500z"/>
<glyph unicode="i" horiz-adv-x="300" d="M75 0h150v500h-150zM75 600h150v150h-150z"/>
<glyph unicode="e" lang="en" d="M50 0h500l-250 600z"/>
<glyph unicode="e" lang="fr" d="M300 0l250 350l-250 350l-250-350z"/>
<glyph unicode="T" d="M250 0h100v600h200v100h-500v-100h200z"/>
<glyph unicode="L" d="M50 0h500v120h-380v580h-120z"/>
<glyph unicode="M" d="M0 0h600v600h-600z"/>
<glyph unicode="&#x628;" arabic-form="isolated" d="M50 0h500v200h-500z"/>
<glyph unicode="&#x628;" arabic-form="initial" d="M50 0h550v150h-550zM400 150h150v300h-150z"/>
<glyph unicode="&#x628;" arabic-form="medial" d="M0 0h600v150h-600zM250 150h100v500h-100z"/>
<glyph unicode="&#x628;" arabic-form="terminal" d="M0 0h550v150h-550zM50 150h150v300h-150z"/>
<hkern u1="a" u2="b" k="300"/>
<hkern g1="gb" g2="ga" k="-200"/>
</font>
<font horiz-adv-x="600"><font-face font-family="Blocks" font-weight="bold" units-per-em="1000"/>
<glyph unicode="a" d="M0 0h600v600h-600z"/></font>
<font horiz-adv-x="600"><font-face font-family="Blocks" font-style="italic" units-per-em="1000"/>
<glyph unicode="a" d="M50 0h400l150 500h-400z"/></font>
<font horiz-adv-x="2000"><font-face font-family="Wide" units-per-em="2000"/>
<glyph unicode="a" d="M100 0h1000v1000h-1000z"/>
<glyph unicode="b" horiz-adv-x="600" d="M100 0h400v1600h-400z"/></font>"""

TEXT = '<text font-family="Blocks" font-size="40" %s>%s</text>'

# name: (attributes, text) or a whole body.
CASES = {
    "unicode": TEXT % ('x="10" y="60"', "abTL"),
    "missing": TEXT % ('x="10" y="60"', "azq"),
    "ligature": TEXT % ('x="10" y="60"', "fia faif"),
    "hkern-u": TEXT % ('x="10" y="60"', "abab"),
    "hkern-g": TEXT % ('x="10" y="60"', "baba"),
    "arabic": TEXT % ('x="300" y="60" text-anchor="end"', "&#x628;&#x628;&#x628; &#x628;"),
    "lang-en": TEXT % ('x="10" y="60" xml:lang="en"', "eae"),
    "lang-fr": TEXT % ('x="10" y="60" xml:lang="fr"', "eae"),
    "units-per-em": '<text font-family="Wide" font-size="40" x="10" y="60">abab</text>',
    "horiz-adv-x": TEXT % ('x="10" y="60"', "aiaiia"),
    "weight": TEXT % ('x="10" y="60" font-weight="bold"', "aaa"),
    "style": TEXT % ('x="10" y="60" font-style="italic"', "aaa"),
    "x-list": TEXT % ('x="10 80 200" y="60"', "aaaaa"),
    "y-list": TEXT % ('x="10" y="40 60 80 50"', "aaaa"),
    "dx-dy": TEXT % ('x="10" y="60" dx="0 10 20" dy="0 -10 20"', "abab"),
    "rotate": TEXT % ('x="10" y="60" rotate="0 30 -30 90"', "aTLa"),
    "anchor-middle": TEXT % ('x="160" y="60" text-anchor="middle"', "abTL"),
    "anchor-end": TEXT % ('x="310" y="60" text-anchor="end"', "abTL"),
    "textlength-spacing": TEXT % ('x="10" y="60" textLength="280"', "aTLM"),
    "textlength-glyphs": TEXT % ('x="10" y="60" textLength="200" lengthAdjust="spacingAndGlyphs"', "aTLM"),
    "tspan": ('<text font-family="Blocks" font-size="40" x="10" y="60">a<tspan fill="#0000FF" '
              'font-size="60">bT</tspan><tspan dy="20" fill="#FF0000">L</tspan></text>'),
    "letter-spacing": TEXT % ('x="10" y="60" letter-spacing="8"', "aTLa"),
    "word-spacing": TEXT % ('x="10" y="60" word-spacing="20"', "aT La"),
    "kerning-fixed": TEXT % ('x="10" y="60" kerning="5"', "abab"),
    "vertical": TEXT % ('x="160" y="5" writing-mode="tb"', "aTL"),
    "vertical-upright": TEXT % ('x="160" y="5" writing-mode="tb" glyph-orientation-vertical="0"', "aTL"),
    "orientation-90": TEXT % ('x="10" y="60" glyph-orientation-horizontal="90"', "aTL"),
    "vertical-decorations": TEXT % ('x="160" y="5" writing-mode="tb" text-decoration="underline overline"', "aTL"),
    "vertical-spacing": TEXT % ('x="160" y="5" writing-mode="tb" letter-spacing="8"', "aTL"),
    "vertical-upright-kern": TEXT % ('x="160" y="5" writing-mode="tb" glyph-orientation-vertical="0"', "ab"),
    "underline": TEXT % ('x="10" y="60" text-decoration="underline"', "aTLa"),
    "overline": TEXT % ('x="10" y="60" text-decoration="overline" fill="#008000"', "aTLa"),
    "line-through": TEXT % ('x="10" y="60" text-decoration="line-through"', "aTLa"),
}

# Cases Batik draws otherwise, with the reason; the unit tests decide them.
NOT_BATIK = {
    # Batik draws a character the SVG font lacks with a host font; the missing-glyph is drawn
    # here, as no host fonts are used.
    "missing": "characters without a glyph come from a host font in Batik",
    # Batik reads underline-position downwards (its sign inverted) and puts a bar's top, not its
    # middle, at the font's position; underline and line-through stay within the limit at these
    # sizes, the overline does not (about 360 pixels apart).
    "overline": "Batik places the bar by its top edge at the font's overline-position",
    # A kerning length turns the font's kerning pairs off and spaces the glyphs by the length;
    # Batik adds the length and keeps the pairs.
    "kerning-fixed": "Batik keeps the font's kerning pairs under a kerning length",
    # A glyph turned by glyph-orientation-horizontal: the middle of its em box is put in the
    # middle of its cell; Batik starts the turned outline at the pen (8 pixels before ours at
    # this size, the advances alike).
    "orientation-90": "Batik starts a turned glyph's outline at the pen instead of centring it",
    # Bars down a column (underline left of the turned glyphs, overline right of them): Batik
    # draws the glyphs and no bar; thin bars would pass the limit without being compared.
    "vertical-decorations": "Batik draws no decorations in vertical text",
}


def document(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d"><rect width="100%%" height="100%%" '
            'fill="#FFFFFF"/><defs>%s</defs>%s</svg>' % (WIDTH, HEIGHT, FONT, body))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--svgframe", required=True)
    parser.add_argument("--out")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--only")
    args = parser.parse_args()
    tools = {"rasterizer": shutil.which("rasterizer"), "compare": shutil.which("compare")}
    missing = [name for name, path in tools.items() if path is None]
    if missing:
        print("text_peers: skipped, missing " + ", ".join(missing))
        return 77
    out = args.out or tempfile.mkdtemp(prefix="text_peers_")
    os.makedirs(out, exist_ok=True)
    names = sorted(CASES) if not args.only else args.only.split(",")
    names = [n for n in names if n not in NOT_BATIK]
    files = []
    for n in names:
        path = os.path.join(out, n + ".svg")
        with open(path, "w", encoding="utf-8") as f:
            f.write(document(CASES[n]))
        files.append(path)
        subprocess.run([args.svgframe, path, os.path.join(out, "ours_%s.png" % n)], check=True)
    batik = os.path.join(out, "batik")
    subprocess.run(["rasterizer", "-d", batik, "-bg", "255.255.255.255", "-m", "image/png"] + files,
                   capture_output=True, timeout=300, env=peer_env(os.path.join(out, "home")))
    failures = []
    for n in names:
        theirs = os.path.join(batik, n + ".png")
        count = differing(os.path.join(out, "ours_%s.png" % n), theirs) if os.path.exists(theirs) else None
        if count is None or count > LIMIT * WIDTH * HEIGHT:
            failures.append("%s: %s pixels apart" % (n, count))
        elif args.keep or args.out:
            print("text_peers: %s: %d pixels apart" % (n, count))
    for line in failures:
        print("text_peers: " + line)
    print("%d passed, %d failed, %d left out" % (len(names) - len(failures), len(failures), len(NOT_BATIK)))
    if not args.keep and args.out is None:
        shutil.rmtree(out)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
