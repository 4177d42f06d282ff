#!/usr/bin/env bash
# Times the Dwa parser and the speech graph on a 10-minute Dwa file with hyperfine, next to ffprobe
# and ffmpeg on the file's public copy (the same bytes but the form type): the parser's connection
# (dwafilters_bench_files connect) against `ffprobe -count_packets`, and `kelgraph wav` against
# `ffmpeg -f s16le`. Prints the table and the two ratios the filters are held to: the connection at
# most 1.0 x ffprobe's time, kelgraph at most 1.25 x ffmpeg's.
# Usage: bench/dwafilters/compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
files=$build/bin/dwafilters_bench_files
kelgraph=$build/bin/kelgraph
runs=${RUNS:-10}
minutes=${MINUTES:-10}

for program in "$files" "$kelgraph"; do
    [[ -x $program ]] || { echo "compare.sh: $program missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
done
[[ -f $build/registry ]] || { echo "compare.sh: $build/registry missing; build the servers" >&2; exit 1; }
for tool in ffmpeg ffprobe hyperfine; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done
export KEL_REGISTRY=$build/registry

work=$(mktemp -d "${TMPDIR:-/tmp}/dwafilters-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$files" "$minutes" speech.dwa public.bin
ours=$("$files" connect speech.dwa)
theirs=$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 public.bin)
[[ $ours == "$theirs" ]] || { echo "compare.sh: the parser found $ours packets, ffprobe $theirs" >&2; exit 1; }

hyperfine -N --warmup 2 --runs "$runs" --export-json times.json \
    -n connect "$files connect speech.dwa" \
    -n ffprobe "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 public.bin" \
    -n kelgraph "$kelgraph wav speech.dwa graph.wav" \
    -n ffmpeg "ffmpeg -nostdin -v error -y -i public.bin -f s16le ffmpeg.raw"

python3 - <<'PY'
import json
r = {x["command"]: x["mean"] for x in json.load(open("times.json"))["results"]}
print("| Command | Mean [ms] |")
print("|:---|---:|")
for name in ("connect", "ffprobe", "kelgraph", "ffmpeg"):
    print(f"| {name} | {r[name] * 1000:.1f} |")
connect = r["connect"] / r["ffprobe"]
render = r["kelgraph"] / r["ffmpeg"]
print(f"connect / ffprobe {connect:.2f} (at most 1.00), kelgraph / ffmpeg {render:.2f} (at most 1.25)")
raise SystemExit(0 if connect <= 1.0 and render <= 1.25 else 1)
PY
