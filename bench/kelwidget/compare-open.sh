#!/usr/bin/env bash
# Times the player control's open path against the bare graph: for examples/song.jiv and a
# generated song of about 2 MB, `kelwidget_bench_open open` makes the control through the
# registry, puts FileName and waits for FileChanged; `kelgraph probe` builds the graph of the
# same file. Both programs are timed side by side in one hyperfine run (RUNS each, 10 by
# default), whole process against whole process, start-up included on both sides: the
# control's run is held to at most 1.3 x the graph's. The control's own time from the FileName
# put to FileChanged (the median of RUNS runs, as the program prints it: without its process
# start, Qt's and the control's creation) is shown beside it, not judged, as it has no
# in-process counterpart here. For scale, ffprobe reads the WAV files `kelgraph wav` renders of
# the same songs. Exits non-zero when the bar is missed.
# Usage: bench/kelwidget/compare-open.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare-open.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
open=$build/bin/kelwidget_bench_open
kelgraph=$build/bin/kelgraph
runs=${RUNS:-10}

for program in "$open" "$kelgraph"; do
    [[ -x $program ]] || { echo "compare-open.sh: $program missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
done
[[ -f $build/registry ]] || { echo "compare-open.sh: $build/registry missing; build the servers" >&2; exit 1; }
for tool in hyperfine ffprobe; do
    command -v "$tool" >/dev/null || { echo "compare-open.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done
export KEL_REGISTRY=$build/registry QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

work=$(mktemp -d "${TMPDIR:-/tmp}/kelwidget-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$root/examples/song.jiv" song.jiv
"$open" song big.jiv 2000000
kelgraph_wav() { "$kelgraph" wav "$1" "$2" >/dev/null; }
kelgraph_wav song.jiv song.wav
kelgraph_wav big.jiv big.wav

hyperfine -N --warmup 2 --runs "$runs" --export-json open.json \
    -n control-song "$open open song.jiv" -n graph-song "$kelgraph probe song.jiv" \
    -n control-big "$open open big.jiv" -n graph-big "$kelgraph probe big.jiv" \
    -n ffprobe-song "ffprobe -v error -show_format song.wav" -n ffprobe-big "ffprobe -v error -show_format big.wav"

for song in song big; do
    for _ in $(seq "$runs"); do
        "$open" open "$song.jiv" | sed -n 's/^put to FileChanged: //p'
    done > "$song.put"
done

echo
echo "Files: song.jiv $(stat -c %s song.jiv) bytes, big.jiv $(stat -c %s big.jiv) bytes"
python3 - <<'PY'
import json, statistics, sys
r = {x["command"]: x["mean"] for x in json.load(open("open.json"))["results"]}
put = {song: statistics.median(float(line) for line in open(f"{song}.put")) / 1000 for song in ("song", "big")}
print("| Command | Mean [ms] |")
print("|:---|---:|")
for name, mean in r.items():
    print(f"| {name} | {mean * 1000:.1f} |")
worst = 0.0
for song in ("song", "big"):
    ratio = r[f"control-{song}"] / r[f"graph-{song}"]
    worst = max(worst, ratio)
    print(f"{song}: whole control process / whole graph process = {ratio:.2f} (bar 1.30); "
          f"put to FileChanged in process {put[song] * 1000:.1f} ms")
sys.exit(0 if worst <= 1.3 else 1)
PY
