#!/usr/bin/env bash
# Times loading and saving a 2048 x 2048 BMP at 24 and at 8 bits: pixedit_bmp (the editor's load
# and save; the 8-bit file mapped to its own palette, flexibility off) next to
# `convert IN.bmp -compress None BMP3:OUT.bmp` and a python3 PIL script doing the same. Each round
# runs the three once each with hyperfine, RUNS rounds (5 by default) interleaved; the medians are
# compared, ours held to at most 1.5 x the faster peer's. Then the Paint Bucket filling a 2048 x
# 2048 single-colour picture (pixedit_fill: the layer made, the fill and its whole-image undo
# record) next to `convert in.mpc -fuzz 0 -fill red -draw "color 1,1 floodfill" null:` on the same
# picture, interleaved the same way: ours no slower. Then the Image Insertion dialog's
# transform: pixedit_insert turns a 1024 x 768 picture by 45 degrees into a 256-colour palette
# (flexibility off) next to `convert IN.bmp -rotate 45 +dither -remap PAL.gif OUT.bmp` (other
# pixels, the same work), held to 1.5 x convert's time. Exits non-zero when ours is slower.
# Usage: bench/pixedit/compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
tool=$build/bin/pixedit_bmp
fill=$build/bin/pixedit_fill
insert=$build/bin/pixedit_insert
runs=${RUNS:-5}
for program in "$tool" "$fill" "$insert"; do
    [[ -x $program ]] || { echo "compare.sh: $program missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
done
for program in /usr/bin/convert /usr/bin/python3 hyperfine; do
    command -v "$program" >/dev/null || { echo "compare.sh: $program missing; run scripts/setup" >&2; exit 1; }
done
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "compare.sh: python3-pil missing; run scripts/setup" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pixedit-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
/usr/bin/convert -size 2048x2048 gradient:red-blue -attenuate 0.4 +noise Uniform -type TrueColor \
    "BMP3:$work/in24.bmp"
/usr/bin/convert "$work/in24.bmp" -dither None -colors 256 -type Palette -compress None "BMP3:$work/in8.bmp"
cat >"$work/pil.py" <<'PY'
import sys
from PIL import Image
Image.open(sys.argv[1]).save(sys.argv[2], "BMP")
PY

status=0
/usr/bin/python3 - "$tool" "$work" "$runs" <<'PY' || status=1
import json, statistics, subprocess, sys
tool, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
commands = {
    "ours": f"{tool} {work}/IN {work}/ours.bmp",
    "convert": f"/usr/bin/convert {work}/IN -compress None BMP3:{work}/convert.bmp",
    "pil": f"/usr/bin/python3 {work}/pil.py {work}/IN {work}/pil.bmp",
}
failed = False
print("| File | ours [ms] | convert [ms] | PIL [ms] | ours / faster peer |")
print("|:---|---:|---:|---:|---:|")
for name in ("in24.bmp", "in8.bmp"):
    times = {key: [] for key in commands}
    for _ in range(runs):
        arguments = ["hyperfine", "-N", "--runs", "1", "--style", "none", "--export-json", f"{work}/times.json"]
        for key, command in commands.items():
            arguments += ["-n", key, command.replace("IN", name)]
        subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)
        for result in json.load(open(f"{work}/times.json"))["results"]:
            times[result["command"]].append(result["median"])
    ours, magick, pil = (statistics.median(times[key]) * 1000 for key in ("ours", "convert", "pil"))
    ratio = ours / min(magick, pil)
    print(f"| {name} | {ours:.1f} | {magick:.1f} | {pil:.1f} | {ratio:.2f} |")
    failed = failed or ratio > 1.5
if failed:
    print("compare.sh: the editor's load and save is over 1.5 x the faster peer's time", file=sys.stderr)
    sys.exit(1)
PY

/usr/bin/convert -size 2048x2048 xc:white "$work/white.mpc"
/usr/bin/python3 - "$fill" "$work" "$runs" <<'PY' || status=1
import json, statistics, subprocess, sys
fill, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
commands = {
    "ours": f"{fill} 2048 2048 1 1",
    "convert": f"/usr/bin/convert {work}/white.mpc -fuzz 0 -fill red -draw 'color 1,1 floodfill' null:",
}
times = {key: [] for key in commands}
for _ in range(runs):
    arguments = ["hyperfine", "-N", "--runs", "1", "--style", "none", "--export-json", f"{work}/fill.json"]
    for key, command in commands.items():
        arguments += ["-n", key, command]
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)
    for result in json.load(open(f"{work}/fill.json"))["results"]:
        times[result["command"]].append(result["median"])
ours, magick = (statistics.median(times[key]) * 1000 for key in ("ours", "convert"))
print()
print("| Fill | ours [ms] | convert [ms] | ours / convert |")
print("|:---|---:|---:|---:|")
print(f"| 2048 x 2048 | {ours:.1f} | {magick:.1f} | {ours / magick:.2f} |")
if ours > magick:
    print("compare.sh: the Paint Bucket's fill is slower than ImageMagick's floodfill", file=sys.stderr)
    sys.exit(1)
PY

/usr/bin/convert -size 1024x768 plasma:fractal -seed 7 "BMP3:$work/insert.bmp"
/usr/bin/convert "$work/insert.bmp" +dither -colors 256 -unique-colors "$work/pal.gif"
/usr/bin/python3 - "$insert" "$work" "$runs" <<'PY' || status=1
import json, statistics, subprocess, sys
insert, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
commands = {
    "ours": f"{insert} {work}/insert.bmp {work}/pal.gif {work}/ours-insert.bmp",
    "convert": f"/usr/bin/convert {work}/insert.bmp -rotate 45 +dither -remap {work}/pal.gif BMP3:{work}/convert-insert.bmp",
}
times = {key: [] for key in commands}
for _ in range(runs):
    arguments = ["hyperfine", "-N", "--runs", "1", "--style", "none", "--export-json", f"{work}/times.json"]
    for key, command in commands.items():
        arguments += ["-n", key, command]
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)
    for result in json.load(open(f"{work}/times.json"))["results"]:
        times[result["command"]].append(result["median"])
ours, magick = (statistics.median(times[key]) * 1000 for key in ("ours", "convert"))
print()
print("| Transform | ours [ms] | convert [ms] | ours / convert |")
print("|:---|---:|---:|---:|")
print(f"| 1024 x 768, 45 degrees, 256 colours | {ours:.1f} | {magick:.1f} | {ours / magick:.2f} |")
if ours / magick > 1.5:
    print("compare.sh: the insertion transform is over 1.5 x convert's time", file=sys.stderr)
    sys.exit(1)
PY
exit $status
