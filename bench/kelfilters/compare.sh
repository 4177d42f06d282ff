#!/usr/bin/env bash
# Times the synth filter on a dense minute, in one hyperfine run: `kelgraph wav` renders the
# version 5.30 Kel song through the graph with no clock; fluidsynth renders the same notes and
# controllers from a standard MIDI file (written with csvmidi) with the General MIDI sound set;
# kelfilters_bench_song feeds the same events straight into the tonalis44 server, with the
# filter's timing, and writes the same WAV file without a graph. Prints each one's speed in
# times real time, and the two ratios the graph is held to: faster than fluidsynth, and at most
# 1.25 x the direct feed's cost.
# Usage: bench/kelfilters/compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
song=$build/bin/kelfilters_bench_song
kelgraph=$build/bin/kelgraph
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
runs=${RUNS:-5}

for program in "$song" "$kelgraph"; do
    [[ -x $program ]] || { echo "compare.sh: $program missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
done
[[ -f $build/registry ]] || { echo "compare.sh: $build/registry missing; build the servers" >&2; exit 1; }
for tool in fluidsynth csvmidi sox hyperfine; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done
[[ -f $soundfont ]] || { echo "compare.sh: $soundfont missing; run scripts/setup" >&2; exit 1; }
export KEL_REGISTRY=$build/registry

work=$(mktemp -d "${TMPDIR:-/tmp}/kelfilters-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$song" song song.jiv song.csv
csvmidi song.csv song.mid

hyperfine -N --warmup 1 --runs "$runs" --export-json times.json --export-markdown times.md \
    -n graph "$kelgraph wav song.jiv graph.wav" \
    -n fluidsynth "fluidsynth -ni -F fluidsynth.wav -r 44100 $soundfont song.mid" \
    -n direct "$song feed direct.wav"

seconds() { sox "$1" -n stat 2>&1 | awk -F: '/Length \(seconds\)/ { gsub(/ /, "", $2); print $2 }'; }
mean() { python3 -c 'import json,sys; r={x["command"]: x["mean"] for x in json.load(open("times.json"))["results"]}; print(r[sys.argv[1]])' "$1"; }
graph_audio=$(seconds graph.wav)
fluid_audio=$(seconds fluidsynth.wav)
direct_audio=$(seconds direct.wav)
graph_time=$(mean graph)
fluid_time=$(mean fluidsynth)
direct_time=$(mean direct)

echo
echo "Dense minute ($(grep -c Note_on_c song.csv) notes); audio rendered: graph $graph_audio s," \
    "fluidsynth $fluid_audio s, direct $direct_audio s"
cat times.md
echo
python3 - "$graph_audio" "$graph_time" "$fluid_audio" "$fluid_time" "$direct_audio" "$direct_time" <<'PY'
import sys
ga, gt, fa, ft, da, dt = map(float, sys.argv[1:])
for name, audio, time in (("graph", ga, gt), ("fluidsynth", fa, ft), ("direct", da, dt)):
    print(f"{name:>10}: {audio / time:8.1f} x real time")
# Cost per second of audio, so that renders of slightly different lengths compare fairly.
print(f"fluidsynth cost / graph cost: {(ft / fa) / (gt / ga):.2f} (the graph must be faster: above 1)")
print(f"graph cost / direct cost:     {(gt / ga) / (dt / da):.2f} (at most 1.25)")
PY
