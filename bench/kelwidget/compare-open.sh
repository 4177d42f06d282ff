#!/usr/bin/env bash
# Times the player control's open path against the bare graph, for examples/song.jiv and a
# generated song of about 2 MB, two ways:
# - in process (judged): kelwidget_bench_openpair opens the file through the control (its
#   FileName put, up to FileChanged) and builds the same graph as `kelgraph probe` (RenderFile
#   through the registered servers, the duration, the teardown) in one process, in turns within
#   each round, and counts each side's processor time. The control's median is held to at most
#   1.3 x the graph's; the program's exit status is the script's.
# - whole process (shown, not judged): `kelwidget_bench_open open` against `kelgraph probe` in
#   one hyperfine run (RUNS each, 10 by default), start-up included on both sides. The control's
#   process is a Qt program that loads the control's server with Qt's widgets, a fixed start of
#   about 14 ms that kelgraph (about 2 ms) does not have, so the ratio says more of the start than
#   of the open; it is printed beside the in-process figure. For scale, ffprobe reads the WAV
#   files `kelgraph wav` renders of the same songs.
# Exits non-zero when the in-process bar is missed.
# Usage: bench/kelwidget/compare-open.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare-open.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
open=$build/bin/kelwidget_bench_open
openpair=$build/bin/kelwidget_bench_openpair
kelgraph=$build/bin/kelgraph
runs=${RUNS:-10}

for program in "$open" "$openpair" "$kelgraph"; do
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

echo
echo "Files: song.jiv $(stat -c %s song.jiv) bytes, big.jiv $(stat -c %s big.jiv) bytes"
python3 - <<'PY'
import json
r = {x["command"]: x["mean"] for x in json.load(open("open.json"))["results"]}
print("| Command | Mean [ms] |")
print("|:---|---:|")
for name, mean in r.items():
    print(f"| {name} | {mean * 1000:.1f} |")
for song in ("song", "big"):
    ratio = r[f"control-{song}"] / r[f"graph-{song}"]
    print(f"{song}: whole control process / whole graph process = {ratio:.2f} (start-up included; not judged)")
PY

# The judged comparison: the same opens in one process (the same two files: the program copies
# the song and writes the big one with the same writer).
echo
status=0
"$openpair" > pair.txt 2>&1 || status=$?
grep -E '_median|: in process|ERROR|openpair:' pair.txt || cat pair.txt
exit "$status"
