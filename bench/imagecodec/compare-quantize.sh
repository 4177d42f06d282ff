#!/usr/bin/env bash
# Times the 256-colour quantiser: imagecodec_quantize (KelImage::quantize without dither, reading
# and writing PPM) against `convert IN.ppm -dither None -colors 256 OUT.ppm` on the three photos
# of librsvg2-tests and a 1600 x 1600 enlargement of one of them. The two run interleaved, RUNS
# times each (5 by default); the medians are compared, ours held to at most 1x ImageMagick's.
# Exits non-zero when it is slower on any picture.
# Usage: bench/imagecodec/compare-quantize.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare-quantize.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
tool=$build/bin/imagecodec_quantize
runs=${RUNS:-5}
photos=/usr/libexec/installed-tests/RSVG/fixtures/reftests
[[ -x $tool ]] || { echo "compare-quantize.sh: $tool missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
[[ -d $photos ]] || { echo "compare-quantize.sh: $photos missing; run scripts/setup (librsvg2-tests)" >&2; exit 1; }
for program in /usr/bin/convert python3; do
    command -v "$program" >/dev/null || { echo "compare-quantize.sh: $program missing; run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/imagecodec-quantize-XXXXXX")
trap 'rm -rf "$work"' EXIT
/usr/bin/convert "$photos/svg1.1/images/townsville.jpg" "$work/townsville.ppm"
/usr/bin/convert "$photos/svg1.1/images/image1.jpg" "$work/image1.ppm"
/usr/bin/convert "$photos/svg1.1/resources/tree.jpg" "$work/tree.ppm"
/usr/bin/convert "$photos/svg1.1/images/townsville.jpg" -resize '1600x1600!' "$work/large.ppm"

python3 - "$tool" "$work" "$runs" <<'PY'
import statistics, subprocess, sys, time
tool, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
commands = {
    "ours": lambda name: [tool, f"{work}/{name}.ppm", f"{work}/{name}-ours.ppm"],
    "convert": lambda name: ["/usr/bin/convert", f"{work}/{name}.ppm", "-dither", "None", "-colors", "256",
                             f"{work}/{name}-convert.ppm"],
}
failed = False
print("| Picture | ours [ms] | convert [ms] | ratio |")
print("|:---|---:|---:|---:|")
for name in ("townsville", "image1", "tree", "large"):
    times = {key: [] for key in commands}
    for _ in range(runs):
        for key, command in commands.items():
            start = time.perf_counter()
            subprocess.run(command(name), check=True)
            times[key].append(time.perf_counter() - start)
    ours, theirs = (statistics.median(times[key]) * 1000 for key in ("ours", "convert"))
    print(f"| {name} | {ours:.1f} | {theirs:.1f} | {ours / theirs:.2f} |")
    failed = failed or ours > theirs
if failed:
    print("compare-quantize.sh: the quantiser is slower than ImageMagick on a picture (at most 1x)", file=sys.stderr)
    sys.exit(1)
PY
