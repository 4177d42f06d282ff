#!/usr/bin/env bash
# Times the content converter on animations against the programs that draw the same content once:
# `kelconvert drawing.svg out.jiv` next to `rsvg-convert -w 320 -h 240` of the same drawing, over
# the SMIL fixtures of the SVG engine's tests and the largest icons of adwaita-icon-theme (the
# converter loads a drawing twice: the engine measures its duration on a second instance), and
# `kelconvert anim.wex` next to `wexrender anim.wex LAST out.png` (the converter renders every
# frame once; without OUT it writes a new temporary file as the player control has it do, not
# replacing a given file durably, and those files are removed between runs). The processes run interleaved in one run, RUNS pairs each (15 by default);
# the medians are compared: SVG within 3x, Wex within 1.5x. Exits non-zero when a bar is missed.
# Usage: bench/kelwidget/convert-animations.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "convert-animations.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
convert=$build/bin/kelconvert
wexrender=$build/bin/wexrender
wexfiles=$build/bin/kelwidget_bench_wexfiles
runs=${RUNS:-15}
icons=${ICONS:-/usr/share/icons/Adwaita}
python=/usr/bin/python3

for program in "$convert" "$wexrender" "$wexfiles"; do
    [[ -x $program ]] || { echo "convert-animations.sh: $program missing; build kelconvert-tool, wexrender and kelwidget_bench_wexfiles" >&2; exit 1; }
done
[[ -f $build/lib/libvirozezuvezo21.so ]] || { echo "convert-animations.sh: the Wex project converter plug-in is missing; build virozezuvezo21" >&2; exit 1; }
rsvg=$(command -v rsvg-convert) || { echo "convert-animations.sh: rsvg-convert missing; install librsvg2-bin" >&2; exit 1; }
[[ -d $icons ]] || { echo "convert-animations.sh: $icons missing; install adwaita-icon-theme" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kelconvert-animations-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/svg" "$work/wex"
cp "$root"/svg/tests/data/anim/*.svg "$work/svg/"
# The three largest icons.
find "$icons" -name '*.svg' -printf '%s %p\n' | sort -rn | awk 'NR <= 3' | while read -r _ icon; do
    cp "$icon" "$work/svg/icon-$(basename "$icon")"
done
# Wex animations of 30 and 120 frames from the Wex engine's test writer.
"$wexfiles" "$work/wex"

RUNS=$runs CONVERT=$convert WEXRENDER=$wexrender RSVG=$rsvg WORK=$work $python - <<'PY'
import glob, os, statistics, subprocess, sys, time
runs = int(os.environ["RUNS"])
convert, wexrender, rsvg, work = (os.environ[k] for k in ("CONVERT", "WEXRENDER", "RSVG", "WORK"))
temporary = os.path.join(work, "tmp")
os.makedirs(temporary, exist_ok=True)
environment = dict(os.environ, TMPDIR=temporary)
def timed(argv):
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=environment)
    elapsed = time.perf_counter() - start
    for folder, _, files in os.walk(temporary):
        for name in files:
            os.remove(os.path.join(folder, name))
    return elapsed, done
failed = False
out = os.path.join(work, "out.jiv")
png = os.path.join(work, "out.png")
print("| Input | kelconvert median [ms] | peer median [ms] | ratio (bar) |")
print("|:---|---:|---:|---:|")
def pair(name, ours_argv, peer_argv, bar):
    global failed
    _, first = timed(ours_argv)
    if first.returncode != 0:
        print(f"| {name} | kelconvert failed: {first.stdout.strip()} | | |")
        failed = True
        return
    ours, theirs = [], []
    for _ in range(runs):
        ours.append(timed(ours_argv)[0])
        theirs.append(timed(peer_argv)[0])
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"| {name} | {a * 1000:.1f} | {b * 1000:.1f} | {a / b:.2f} ({bar}) |")
    failed |= a > bar * b
for drawing in sorted(glob.glob(os.path.join(work, "svg", "*.svg"))):
    pair(os.path.basename(drawing), [convert, drawing, out], [rsvg, "-w", "320", "-h", "240", "-o", png, drawing], 3.0)
for anim in sorted(glob.glob(os.path.join(work, "wex", "*"))):
    # The last frame the stream holds: wexrender names the count when asked past the end.
    probe = subprocess.run([wexrender, anim, "4294967295", png], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True).stderr
    if "frames (0 to " not in probe:
        print(f"| {os.path.basename(anim)} | | wexrender does not read it: left out | |")
        continue
    last = probe.split("frames (0 to ")[1].split(")")[0]
    pair(os.path.basename(anim), [convert, anim], [wexrender, anim, last, png], 1.5)
sys.exit(1 if failed else 0)
PY
