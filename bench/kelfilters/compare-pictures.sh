#!/usr/bin/env bash
# Times a minute-long picture show with hyperfine: `kelgraph frames --discard` renders a version
# 5.30 Kel file with a 160 x 120 PNG every 2 s at 240 x 320 through the parser, the image decoder
# and the video mixer, with no clock, and drops the frames at the renderer; ffmpeg composes the
# same PNG on white at 30 frames per second for 60 s and discards its frames too. Both run side by
# side in one hyperfine run (RUNS each, 5 by default), so that both see the same machine load.
# The graph is held to at most 1.5 x ffmpeg's time; exits non-zero when the bar is missed.
# Usage: bench/kelfilters/compare-pictures.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare-pictures.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
show=$build/bin/kelfilters_bench_pictures
kelgraph=$build/bin/kelgraph
runs=${RUNS:-5}

for program in "$show" "$kelgraph"; do
    [[ -x $program ]] || { echo "compare-pictures.sh: $program missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
done
[[ -f $build/registry ]] || { echo "compare-pictures.sh: $build/registry missing; build the servers" >&2; exit 1; }
for tool in ffmpeg convert hyperfine; do
    command -v "$tool" >/dev/null || { echo "compare-pictures.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done
export KEL_REGISTRY=$build/registry
unset KEL_VIDEO_OUT

work=$(mktemp -d "${TMPDIR:-/tmp}/kelfilters-pictures-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# A picture with detail in every row, so that decoding it is not trivial; centred, as the
# show places it.
convert -size 160x120 gradient:'#d02010-#1040e0' \( -size 160x120 plasma:fractal -seed 7 \) \
    -compose blend -define compose:args=50 -composite PNG24:pic.png
"$show" pic.png show.jiv
x=$(( (240 - 160) / 2 ))
y=$(( (320 - 120) / 2 ))

# The frames dropped are the frames `kelgraph frames` writes.
"$kelgraph" frames show.jiv frames >/dev/null
written=$(find frames -name '*.png' | wc -l)
counted=$("$kelgraph" frames --discard show.jiv)
[[ $counted == "$written frames" ]] || { echo "compare-pictures.sh: frames wrote $written frames, --discard counted '$counted'" >&2; exit 1; }
echo "$written frames"

hyperfine -N --warmup 1 --runs "$runs" --export-json pictures.json \
    -n graph "$kelgraph frames --discard show.jiv" \
    -n ffmpeg "ffmpeg -v error -nostdin -f lavfi -i color=white:s=240x320:r=30:d=60 -i pic.png -filter_complex [1]loop=loop=-1:size=1[p];[0][p]overlay=$x:$y:shortest=1 -f null -"

python3 - <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open("pictures.json"))["results"]}
print("| Command | Mean [ms] | Min [ms] | Max [ms] | Runs |")
print("|:---|---:|---:|---:|---:|")
for name, r in results.items():
    print(f"| `{name}` | {r['mean'] * 1e3:.1f} ± {(r['stddev'] or 0) * 1e3:.1f} | {r['min'] * 1e3:.1f} "
          f"| {r['max'] * 1e3:.1f} | {len(r['times'])} |")
ratio = results["graph"]["mean"] / results["ffmpeg"]["mean"]
print(f"graph time / ffmpeg time: {ratio:.2f} (at most 1.5)")
if ratio > 1.5:
    print("compare-pictures.sh: the graph takes more than 1.5 x ffmpeg's time", file=sys.stderr)
    sys.exit(1)
PY
