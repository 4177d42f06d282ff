#!/usr/bin/env bash
# Times inserting a picture into a 5.10 file, where every picture becomes an 8-bit palette PNG:
# `kelforge-cli build OUT.jiv --version 0510 picture IN` against ImageMagick's own reduction to
# 256 colours, `convert IN -dither None -colors 256 png8:OUT`, whole process against whole
# process. The inputs are 320 x 320 cuts of the three photos of librsvg2-tests, each as a JPEG
# and as an RGB PNG. The two run interleaved, RUNS times each (5 by default); the medians are
# compared, ours held to at most 1.5x ImageMagick's. A picture whose palette PNG is larger than a
# picture packet holds is refused at insertion (69080) after the same work: it is timed all the
# same and listed as refused. Exits non-zero when the 1.5x is missed on any picture, or when the
# build refuses one for any other reason (listed with it).
# Usage: bench/kelforge/picture-compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "picture-compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
tool=$build/bin/kelforge-cli
runs=${RUNS:-5}
photos=/usr/libexec/installed-tests/RSVG/fixtures/reftests/svg1.1
[[ -x $tool ]] || { echo "picture-compare.sh: $tool missing; build kelforge-cli" >&2; exit 1; }
[[ -d $photos ]] || { echo "picture-compare.sh: $photos missing; run scripts/setup (librsvg2-tests)" >&2; exit 1; }
for program in /usr/bin/convert python3; do
    command -v "$program" >/dev/null || { echo "picture-compare.sh: $program missing; run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelforge-pictures-XXXXXX")
trap 'rm -rf "$work"' EXIT
for photo in images/townsville.jpg images/image1.jpg resources/tree.jpg; do
    name=$(basename "$photo" .jpg)
    # The middle of the photo, scaled to cover 320 x 320.
    /usr/bin/convert "$photos/$photo" -resize '320x320^' -gravity center -extent 320x320 -quality 90 "$work/$name.jpg"
    /usr/bin/convert "$work/$name.jpg" "PNG24:$work/$name.png"
done

python3 - "$tool" "$work" "$runs" <<'PY'
import statistics, subprocess, sys, time
tool, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
commands = {
    "ours": lambda name: [tool, "build", f"{work}/out.jiv", "--version", "0510", "picture", f"{work}/{name}"],
    "convert": lambda name: ["/usr/bin/convert", f"{work}/{name}", "-dither", "None", "-colors", "256",
                             f"png8:{work}/out.png"],
}
failed = False
print("| Picture | ours [ms] | convert [ms] | ratio | refused at insertion |")
print("|:---|---:|---:|---:|:---|")
refused = []
for name in ("townsville.jpg", "townsville.png", "image1.jpg", "image1.png", "tree.jpg", "tree.png"):
    tried = subprocess.run(commands["ours"](name), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    reason = tried.stderr.strip().splitlines()[-1] if tried.stderr.strip() else f"exit {tried.returncode}"
    # Larger than a picture packet holds: refused once the picture is made, so timed as the others.
    too_large = tried.returncode == 1 and reason.startswith("ERROR: 69080 ")
    if tried.returncode != 0 and not too_large:
        print(f"| {name} | refused: {reason} | | | |")
        refused.append(name)
        continue
    times = {key: [] for key in commands}
    for _ in range(runs):
        for key, command in commands.items():
            start = time.perf_counter()
            done = subprocess.run(command(name), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times[key].append(time.perf_counter() - start)
            if done.returncode != (1 if too_large and key == "ours" else 0):
                raise SystemExit(f"picture-compare.sh: {key} on {name} exited {done.returncode}")
    ours, theirs = (statistics.median(times[key]) * 1000 for key in ("ours", "convert"))
    note = reason.removeprefix("ERROR: ") if too_large else ""
    print(f"| {name} | {ours:.1f} | {theirs:.1f} | {ours / theirs:.2f} | {note} |")
    failed = failed or ours > 1.5 * theirs
if failed:
    print("picture-compare.sh: inserting a picture is slower than 1.5x ImageMagick's reduction", file=sys.stderr)
if refused:
    print(f"picture-compare.sh: the build refused {', '.join(refused)}", file=sys.stderr)
sys.exit(1 if failed or refused else 0)
PY
