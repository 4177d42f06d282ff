#!/usr/bin/env python3
"""Draws documents with svgframe and with librsvg's rsvg-convert and counts the pixels
that differ (ImageMagick's compare -metric AE -fuzz 30%).

Sets: own (the hand-written fixtures beside this script), tiny (the SVG 1.1 Tiny-profile
tests shipped with librsvg's test package, text removed), pservers (the gradient tests of the
same package), icons (a fixed sample of the
symbolic icons inside the engine's subset) and corpus (every such icon).

The table (fixtures.txt) gives each document's class and bound, and for a document over
its bound the figure measured and the reason. A reason that names a listed deviation is
shown and never counted as a failure; any other recorded reason (a fault still to mend, a
reading to settle) is shown and counts only when the figure grows past the recorded one; a
document over its bound without a row saying why fails. A pending document is drawn and
shown, not counted.
Exit: 0 no failures, 1 failures, 2 usage, 77 skipped (a tool or the set's documents are
missing, or svgframe does not write frames yet).
"""

import argparse
import concurrent.futures
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import classify_icons
import strip_text

HERE = pathlib.Path(__file__).resolve().parent
TINY_FOLDER = pathlib.Path("/usr/libexec/installed-tests/RSVG/fixtures/reftests/svg1.1")
ICON_THEME = pathlib.Path("/usr/share/icons/Adwaita")
SKIP = 77

# Where the engine knowingly draws differently from SVG 1.1 as librsvg does.
DEVIATIONS = {
    "curves": "coverage curves A and B",
    "thin-stroke": "the thin-stroke rule",
    "opacity-shapes": "opacity acts on shapes, tspan and video only",
    "no-arcs": "no elliptical arcs",
    "no-css": "no CSS",
}
# What a pending document waits for.
PENDING = {"use", "switch", "gradient"}
BOUNDS = {"structure": 0.5, "fills": 0.5, "transforms": 0.5, "strokes": 1.5, "paints": 1.0}
SIZES = {"own": (200, 200), "tiny": (480, 360), "pservers": (480, 360), "icons": (128, 128), "corpus": (128, 128)}
FUZZ = "30%"
# Gradients and pictures are held closer: their figure is the larger of the percentage of pixels
# apart by more than 10% and 100 x the RMSE (so the bound 1.0 means RMSE 0.01 and 1% of the pixels).
PAINT_FUZZ = "10%"


class Entry:
    """One row of the table."""

    def __init__(self, name, klass, size, bound, result="-", figure=None, reason=""):
        self.name, self.klass, self.size, self.bound = name, klass, size, bound
        self.result, self.figure, self.reason = result, figure, reason


def parse_size(text):
    width, x, height = text.partition("x")
    if not x or not width.isdigit() or not height.isdigit():
        raise ValueError(f"bad size {text}")
    return int(width), int(height)


def read_table(path):
    """The table by document name; a malformed row stops the run with its line number."""
    table = {}
    for number, line in enumerate(path.read_text().splitlines(), 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        try:
            if len(words) < 4:
                raise ValueError("needs name, class, size and bound")
            name, klass, size, bound = words[:4]
            if klass not in BOUNDS:
                raise ValueError(f"unknown class {klass}")
            entry = Entry(name, klass, parse_size(size), float(bound))
            if len(words) > 4:
                entry.result = words[4]
                if entry.result == "pending":
                    rest = words[5:]
                    entry.reason = " ".join(rest[1:] if rest[:1] == ["-"] else rest)
                    if entry.reason not in PENDING:
                        raise ValueError(f"pending needs one of {sorted(PENDING)}")
                elif entry.result == "over":
                    if len(words) < 7:
                        raise ValueError("over needs the measured figure and a reason")
                    entry.figure = float(words[5])
                    entry.reason = " ".join(words[6:])
                else:
                    raise ValueError(f"unknown result {entry.result}")
        except ValueError as error:
            raise SystemExit(f"svg_peers: {path}:{number}: {error}")
        table[name] = entry
    return table


def icon_class(path):
    """An icon that strokes anything is held to the stroke bound."""
    for element in classify_icons.ElementTree.parse(path).getroot().iter():
        if isinstance(element.tag, str):
            stroke = classify_icons.properties(element).get("stroke", "none")
            if stroke not in ("none", ""):
                return "strokes"
    return "fills"


def documents(which, sample):
    """(name, source path, class when not in the table) for one set."""
    if which == "own":
        return [(f"own/{p.stem}", p, None) for p in sorted((HERE / "fixtures").glob("*.svg"))]
    if which == "tiny":
        tests = sorted(p for p in TINY_FOLDER.glob("*-t.svg") if not p.name.startswith("text-"))
        return [(f"tiny/{p.stem}", p, None) for p in tests]
    if which == "pservers":
        tests = sorted(TINY_FOLDER.glob("pservers-grad-*.svg"))
        return [(f"pservers/{p.stem}", p, "paints") for p in tests]
    if which == "icons":
        names = [line.split("#", 1)[0].strip() for line in sample.read_text().splitlines()]
        names = [n for n in names if n]
    else:
        names = [p.relative_to(ICON_THEME).as_posix() for p in classify_icons.symbolic_icons(ICON_THEME)]
        names = [n for n in names if classify_icons.reason_out(ICON_THEME / n) is None]
    found = []
    for name in names:
        path = ICON_THEME / name
        if path.is_file():
            found.append((f"icons/{name[:-4]}", path, icon_class(path)))
        else:
            print(f"svg_peers: {name} is not in this icon theme; left out")
    return found


TEST_FRAME = re.compile(rb'<rect id="test-frame"[^>]*/>')


def prepare(source, target, klass=None):
    """The document both renderers draw: text removed; for paints also the test suite's
    one-pixel frame, a thin stroke that the stroke classes judge."""
    target.parent.mkdir(parents=True, exist_ok=True)
    document = strip_text.strip_text(source.read_bytes())
    if klass == "paints":
        document = TEST_FRAME.sub(b"", document)
    target.write_bytes(document)


def run(command):
    """The finished process; one that hangs is stopped and answers like a failed one."""
    try:
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(command, -1, "", "did not finish within 120 s")


def first_line(text):
    lines = text.strip().splitlines()
    return lines[0] if lines else "no message"


def failed(tool, done):
    """What a tool that failed said, once prefixed with its name."""
    said = first_line(done.stderr)
    return said if said.startswith(tool + ":") else f"{tool}: {said}"


def svgframe_works(svgframe, work):
    """None when svgframe writes a frame with the harness's command line, else why not."""
    probe = work / "probe.svg"
    probe.write_text('<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">'
                     '<rect width="8" height="8" fill="#ff0000"/></svg>\n')
    frame = work / "probe.png"
    done = run([svgframe, str(probe), str(frame), "--size", "8x8"])
    if done.returncode != 0 or not frame.is_file():
        return f"svgframe does not write frames yet ({first_line(done.stderr)})"
    return None


def measure(svgframe, document, work, size, klass=None):
    """Percentage of differing pixels, or a text saying which step failed."""
    width, height = size
    ours, theirs = work.with_suffix(".svgframe.png"), work.with_suffix(".rsvg.png")
    done = run([svgframe, str(document), str(ours), "--size", f"{width}x{height}"])
    if done.returncode != 0:
        return failed("svgframe", done)
    done = run(["rsvg-convert", "-b", "white", "-w", str(width), "-h", str(height), str(document), "-o", str(theirs)])
    if done.returncode != 0:
        return failed("rsvg-convert", done)
    paints = klass == "paints"
    done = run(["compare", "-metric", "AE", "-fuzz", PAINT_FUZZ if paints else FUZZ, str(ours), str(theirs), "null:"])
    if done.returncode not in (0, 1):
        return failed("compare", done)
    try:
        pixels = float(done.stderr.split()[0])
    except (IndexError, ValueError):
        return f"compare: unexpected answer {first_line(done.stderr)}"
    figure = 100.0 * pixels / (width * height)
    if paints:
        done = run(["compare", "-metric", "RMSE", str(ours), str(theirs), "null:"])
        try:
            rmse = float(done.stderr.split("(")[1].split(")")[0])
        except (IndexError, ValueError):
            return f"compare: unexpected answer {first_line(done.stderr)}"
        figure = max(figure, 100.0 * rmse)
    return figure


def slack(recorded):
    """How far a recorded figure may grow before it counts as a new fault."""
    return max(0.1, 0.1 * recorded)


def verdict(entry, figure):
    """(kind, text): kind is pass, deviation, known, pending or fail."""
    if isinstance(figure, str):
        if entry.result == "pending":
            return "pending", f"pending ({entry.reason}): {figure}"
        # A frame that is not drawn at all is recorded as 100% apart.
        if entry.result == "over" and entry.figure >= 100 and entry.reason not in DEVIATIONS:
            return "known", f"{figure}: {entry.reason}"
        return "fail", figure
    shown = f"{figure:.3f}%"
    if entry.result == "pending":
        return "pending", f"{shown} pending ({entry.reason})"
    if figure <= entry.bound:
        note = " (within bound now: drop the table's figure)" if entry.result == "over" else ""
        return "pass", shown + note
    if entry.result != "over":
        return "fail", f"{shown} over bound"
    recorded = f"recorded {entry.figure:.3f}%"
    if entry.reason in DEVIATIONS:
        return "deviation", f"{shown} {recorded}: {DEVIATIONS[entry.reason]}"
    if figure > entry.figure + slack(entry.figure):
        return "fail", f"{shown} above the {recorded}: {entry.reason}"
    return "known", f"{shown} {recorded}: {entry.reason}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("set", choices=["own", "tiny", "pservers", "icons", "corpus"])
    parser.add_argument("--svgframe", required=True)
    parser.add_argument("--table", default=str(HERE / "fixtures.txt"))
    parser.add_argument("--sample", default=str(HERE / "icons-sample.txt"))
    parser.add_argument("--work", help="folder for the frames (kept); a temporary one otherwise")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--every", type=int, default=1,
                        help="draw every Nth document of the set only (the sanitizer build's sample)")
    args = parser.parse_args()

    for tool in ("rsvg-convert", "compare"):
        if shutil.which(tool) is None:
            print(f"svg_peers: SKIPPED: {tool} is not installed (scripts/setup installs it)")
            return SKIP
    if not os.access(args.svgframe, os.X_OK):
        print(f"svg_peers: SKIPPED: no svgframe at {args.svgframe}")
        return SKIP
    table = read_table(pathlib.Path(args.table))

    with tempfile.TemporaryDirectory(prefix="svg_peers.") as scratch:
        work = pathlib.Path(args.work or scratch)
        work.mkdir(parents=True, exist_ok=True)
        why = svgframe_works(args.svgframe, work)
        if why:
            print(f"svg_peers: SKIPPED: {why}")
            return SKIP
        chosen = documents(args.set, pathlib.Path(args.sample))[:: max(1, args.every)]
        if not chosen:
            print(f"svg_peers: SKIPPED: no documents in the set {args.set} (scripts/setup installs its package)")
            return SKIP

        def one(item):
            name, source, klass = item
            entry = table.get(name)
            if entry is None:
                if klass is None:
                    return name, None, "not in the table"
                entry = Entry(name, klass, SIZES[args.set], BOUNDS[klass])
            document = work / (name + ".svg")
            prepare(source, document, entry.klass)
            return name, entry, measure(args.svgframe, document, work / name, entry.size, entry.klass)

        with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
            results = list(pool.map(one, chosen))

        counts = {"pass": 0, "deviation": 0, "known": 0, "pending": 0, "fail": 0}
        lines = {kind: [] for kind in counts}
        measured = []
        for name, entry, figure in results:
            if entry is None:
                kind, text = "fail", figure
                entry = Entry(name, "-", (0, 0), 0.0)
            else:
                kind, text = verdict(entry, figure)
            counts[kind] += 1
            lines[kind].append(f"  {name:48} {entry.klass:10} {entry.bound:4.1f}%  {text}")
            if not isinstance(figure, str) and entry.klass != "-":
                width, height = entry.size
                measured.append(f"{name} {entry.klass} {width}x{height} {entry.bound} {figure:.3f}")
        (work / f"measured-{args.set}.txt").write_text("\n".join(measured) + "\n")

    titles = {
        "pass": "within bound",
        "deviation": "over bound: a listed deviation",
        "known": "over bound: a recorded difference, not a listed deviation",
        "pending": "pending",
        "fail": "FAILED",
    }
    for kind in titles:
        # Long sets list only what is not within bound; measured-<set>.txt has every figure.
        if lines[kind] and (kind != "pass" or len(results) <= 60):
            print(f"{titles[kind]}:")
            print("\n".join(lines[kind]))
    sample = f" (a sample: one document in {args.every})" if args.every > 1 else ""
    print(f"svg_peers {args.set}{sample}: {counts['pass']} passed, {counts['deviation'] + counts['known']} over bound "
          f"with a reason ({counts['deviation']} listed deviations, {counts['known']} other recorded differences), "
          f"{counts['pending']} pending, {counts['fail']} failed, of {len(results)}")
    return 1 if counts["fail"] else 0


if __name__ == "__main__":
    sys.exit(main())
