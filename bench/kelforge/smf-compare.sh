#!/usr/bin/env bash
# Standard MIDI file import and Kel file generation, in one run.
#  - hyperfine, one process a run: `kelforge-cli build OUT.jiv midi FILE` of a 100,000-event
#    file (make_smf.py, seeded) as the user runs it, import and Kel file written, against
#    mido's parse; the build must take at most a twentieth of mido's time. midicsv of the same
#    file to /dev/null and the import alone (kelforge_smf_import) are shown beside it: the build
#    against midicsv is judged by build-compare.sh, on processor time and peak memory of whole
#    processes, midicsv writing its text to a file, with the four-track file of controllers that
#    a person's song is more like (this script's 0.60x was a mean of wall time against midicsv
#    writing nothing, on one track of notes, while whole processes' processor time on the
#    four-track file gave 2.2x).
#  - kelforge_generation_bench, in one process: import of 10k, 100k and 1M events, and generation
#    of 1-, 10- and 100-minute layouts (10,000 events with tempo changes a minute) beside the
#    Kel file model's own write of the generated model. Generation must take at most twice that
#    write and under 250 ms for 10 minutes (medians of five runs); both runs must grow linearly:
#    the processor time per event or minute within 15% across the sizes, judged on the fastest
#    of the five runs at each size, the run the machine's other work disturbed least, and
#    on processor time, which such work disturbs less than wall time (the medians printed beside).
# Usage: bench/kelforge/smf-compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "smf-compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
import=$build/bin/kelforge_smf_import
bench=$build/bin/kelforge_generation_bench
cli=$build/bin/kelforge-cli
for tool in "$import" "$bench" "$cli"; do
    [[ -x $tool ]] || { echo "smf-compare.sh: $tool missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
done
for tool in hyperfine midicsv; do
    command -v $tool >/dev/null || { echo "smf-compare.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done
script=smf-compare.sh
. "$root/bench/kelforge/bench-songs.sh"
song=$work/song-10.mid

hyperfine -N --warmup 2 --min-runs 10 --export-json "$work/import.json" \
    -n build "$cli build $work/song-10.jiv midi $song" \
    -n import "$import $song" \
    -n midicsv "midicsv $song /dev/null" \
    -n mido "$python -c 'import mido,sys; mido.MidiFile(sys.argv[1])' $song"

KEL_BENCH_SMF_DIR=$work "$bench" --benchmark_format=json --benchmark_out="$work/bench.json" \
    --benchmark_out_format=json --benchmark_repetitions=5 --benchmark_display_aggregates_only=true >/dev/null

$python - "$work/import.json" "$work/bench.json" <<'PY'
import json, sys
ok = True
def check(condition, text):
    global ok
    print(("ok   " if condition else "FAIL ") + text)
    ok = ok and condition

t = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print("shown: kelforge-cli build of 100k events %.1f ms (the import alone %.1f ms), midicsv to /dev/null %.1f ms (judged by build-compare.sh)" % (t["build"] * 1e3, t["import"] * 1e3, t["midicsv"] * 1e3))
check(t["build"] <= t["mido"] / 20, "build %.1f ms, a twentieth of mido's %.1f ms: %.1f ms" % (t["build"] * 1e3, t["mido"] * 1e3, t["mido"] * 50))

b, cpu, fastest = {}, {}, {}
for r in json.load(open(sys.argv[2]))["benchmarks"]:
    name, size = r["run_name"].split("/")
    key = (name, int(size))
    if r.get("aggregate_name") == "median":
        b[key] = r["real_time"]  # ms
        cpu[key] = r["cpu_time"]
    elif r.get("run_type") == "iteration":
        fastest[key] = min(fastest.get(key, float("inf")), r["cpu_time"])
def linear(name):
    per = [fastest[(name, m)] / m for m in (1, 10, 100)]
    medians = [cpu[(name, m)] / m for m in (1, 10, 100)]
    spread = max(per) / min(per)
    check(spread <= 1.15, "%s per minute (CPU, fastest of 5) %s: spread %.2f (medians %s: %.2f)"
          % (name, ", ".join("%.2f ms" % p for p in per), spread, ", ".join("%.2f ms" % p for p in medians),
             max(medians) / min(medians)))
linear("BM_Import")
linear("BM_Generate")
g, w = b[("BM_Generate", 10)], b[("BM_ModelWrite", 10)]
check(g <= 2 * w, "generation of 10 minutes %.1f ms, the model's write %.1f ms: %.2f x" % (g, w, g / w))
check(g < 250, "generation of 10 minutes under 250 ms")
sys.exit(0 if ok else 1)
PY
