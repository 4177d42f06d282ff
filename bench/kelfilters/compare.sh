#!/usr/bin/env bash
# Times the synth filter on a dense minute with hyperfine: `kelgraph wav` renders the version
# 5.30 Kel song through the graph with no clock; fluidsynth renders the same notes and
# controllers from a standard MIDI file (written with csvmidi) with the General MIDI sound set,
# its reverb and chorus off as the synth filter has none; its figure includes loading the
# 141 MB sound font once, which fluidsynth cannot keep between runs, and is also shown without
# it, from a run of a file of a single short note;
# kelfilters_bench_song feeds the same events straight into the tonalis44 server, with the
# filter's timing, and writes the same WAV file without a graph (compared byte for byte with
# the graph's). Prints each one's speed in times real time, and the two ratios the graph is
# held to: faster than fluidsynth, and at most 1.25 x the direct feed's cost. The graph and the
# direct feed take turns, in ROUNDS hyperfine runs (4 by default) that alternate which goes
# first, RUNS_FAST runs each in all (20 by default), so that both see the same machine load
# however it changes; fluidsynth follows in a run of its own (RUNS, 5).
# Each run writes a new file: the previous run's is removed before it, outside the timing, as
# replacing a file costs the time to free the old one's blocks, which is not the render's.
# Exits non-zero when either bar is missed.
# Usage: bench/kelfilters/compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
song=$build/bin/kelfilters_bench_song
kelgraph=$build/bin/kelgraph
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
runs=${RUNS:-5}
fast_runs=${RUNS_FAST:-20}
rounds=${ROUNDS:-4}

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
# One short note: what a fluidsynth run costs besides the music, most of it the sound font's load.
printf '%s\n' '0, 0, Header, 1, 1, 480' '1, 0, Start_track' '1, 0, Note_on_c, 0, 60, 64' \
    '1, 1, Note_off_c, 0, 60, 0' '1, 1, End_track' '0, 0, End_of_file' >note.csv
csvmidi note.csv note.mid

graph=(--prepare "rm -f graph.wav" -n graph "$kelgraph wav song.jiv graph.wav")
direct=(--prepare "rm -f direct.wav" -n direct "$song feed direct.wav")
for ((round = 0; round < rounds; ++round)); do
    round_runs=$(((fast_runs + rounds - 1 - round) / rounds))
    ((round_runs > 0)) || continue
    if ((round % 2 == 0)); then order=("${graph[@]}" "${direct[@]}"); else order=("${direct[@]}" "${graph[@]}"); fi
    hyperfine -N --warmup 1 --runs "$round_runs" --export-json "round$round.json" "${order[@]}"
done
# The rounds as one run of each.
python3 - <<'PY'
import glob, json, statistics
times, user, system = {}, {}, {}
for path in sorted(glob.glob("round*.json")):
    for r in json.load(open(path))["results"]:
        n = len(r["times"])
        times.setdefault(r["command"], []).extend(r["times"])
        user[r["command"]] = user.get(r["command"], 0) + r["user"] * n
        system[r["command"]] = system.get(r["command"], 0) + r["system"] * n
results = []
for name, t in times.items():
    results.append({"command": name, "mean": statistics.mean(t), "stddev": statistics.stdev(t) if len(t) > 1 else 0,
                    "min": min(t), "max": max(t), "times": t, "user": user[name] / len(t),
                    "system": system[name] / len(t)})
json.dump({"results": results}, open("fast.json", "w"))
PY
hyperfine -N --warmup 1 --runs "$runs" --export-json slow.json \
    -n fluidsynth "fluidsynth -ni -R 0 -C 0 -F fluidsynth.wav -r 44100 $soundfont song.mid" \
    -n fluidsynth-load "fluidsynth -ni -R 0 -C 0 -F note.wav -r 44100 $soundfont note.mid"

seconds() { sox "$1" -n stat 2>&1 | awk -F: '/Length \(seconds\)/ { gsub(/ /, "", $2); print $2 }'; }
mean() { python3 -c 'import json,sys; r={x["command"]: x["mean"] for f in ("fast.json", "slow.json") for x in json.load(open(f))["results"]}; print(r[sys.argv[1]])' "$1"; }
graph_audio=$(seconds graph.wav)
fluid_audio=$(seconds fluidsynth.wav)
direct_audio=$(seconds direct.wav)
graph_time=$(mean graph)
fluid_time=$(mean fluidsynth)
fluid_load=$(mean fluidsynth-load)
direct_time=$(mean direct)

echo
echo "Dense minute ($(grep -c Note_on_c song.csv) notes); audio rendered: graph $graph_audio s," \
    "fluidsynth $fluid_audio s, direct $direct_audio s"
python3 - <<'PY'
import json
print("| Command | Mean [ms] | Min [ms] | Max [ms] | Runs |")
print("|:---|---:|---:|---:|---:|")
for f in ("fast.json", "slow.json"):
    for r in json.load(open(f))["results"]:
        print(f"| `{r['command']}` | {r['mean'] * 1e3:.1f} ± {(r['stddev'] or 0) * 1e3:.1f} | {r['min'] * 1e3:.1f} "
              f"| {r['max'] * 1e3:.1f} | {len(r['times'])} |")
PY
echo
if cmp -s graph.wav direct.wav; then
    echo "PCM: the graph's WAV file and the direct feed's are the same"
else
    echo "PCM: the graph's WAV file differs from the direct feed's"
fi
python3 - "$graph_audio" "$graph_time" "$fluid_audio" "$fluid_time" "$fluid_load" "$direct_audio" "$direct_time" <<'PY'
import json
import sys
ga, gt, fa, ft, fl, da, dt = map(float, sys.argv[1:])
for name, audio, time in (("graph", ga, gt), ("fluidsynth", fa, ft), ("direct", da, dt)):
    note = " (sound font loaded once, effects off)" if name == "fluidsynth" else ""
    print(f"{name:>10}: {audio / time:8.1f} x real time{note}")
print(f"{'':>10}  {fa / (ft - fl):8.1f} x real time without the sound font's load "
      f"({fl * 1e3:.0f} ms)")
# Cost per second of audio, so that renders of slightly different lengths compare fairly.
against_fluid = (ft / fa) / (gt / ga)
against_direct = (gt / ga) / (dt / da)
print(f"fluidsynth cost (sound font loaded once, effects off) / graph cost: {against_fluid:.2f} "
      "(the graph must be faster: above 1)")
print(f"graph cost / direct cost:     {against_direct:.2f} (at most 1.25)")
# Processor time (user and system, every thread) beside it, which the machine's load sways less.
cpu = {r["command"]: r["user"] + r["system"] for r in json.load(open("fast.json"))["results"]}
print(f"graph processor time / direct processor time: {(cpu['graph'] / ga) / (cpu['direct'] / da):.2f}")
missed = []
if against_fluid <= 1:
    missed.append("the graph is not faster than fluidsynth")
if against_direct > 1.25:
    missed.append("the graph costs more than 1.25 x the direct feed")
for line in missed:
    print(f"compare.sh: {line}", file=sys.stderr)
sys.exit(1 if missed else 0)
PY
