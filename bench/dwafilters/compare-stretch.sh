#!/usr/bin/env bash
# Times the time-stretch filter with hyperfine: 10 minutes of 44.1 kHz stereo (a tone under
# noise, made by ffmpeg) at speed 1.5 through a graph of file source, WAVE parser and the filter
# with no clock (dwafilters_bench_stretch graph), against SoundTouch run directly over the same
# input with the same settings (dwafilters_bench_stretch direct); both write their WAV file with
# the same writer. `soundstretch -tempo=+50` and `rubberband -T 1.5` are timed beside, all in one
# run (RUNS each, 5 by default). The filter's file must equal the direct run's byte for byte; the
# filter is held to at most 1.15 x the direct run's time. Exits non-zero when either fails.
# Usage: bench/dwafilters/compare-stretch.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare-stretch.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
stretch=$build/bin/dwafilters_bench_stretch
runs=${RUNS:-5}
seconds=${SECONDS_OF_INPUT:-600}

[[ -x $stretch ]] || { echo "compare-stretch.sh: $stretch missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
[[ -f $build/registry ]] || { echo "compare-stretch.sh: $build/registry missing; build the servers" >&2; exit 1; }
for tool in ffmpeg soundstretch rubberband hyperfine python3; do
    command -v "$tool" >/dev/null || { echo "compare-stretch.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done
export KEL_REGISTRY=$build/registry

work=$(mktemp -d "${TMPDIR:-/tmp}/dwafilters-stretch-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=$seconds" -f lavfi \
    -i "anoisesrc=duration=$seconds:amplitude=0.1" -filter_complex amix=inputs=2 -ar 44100 -ac 2 \
    -c:a pcm_s16le in.wav

"$stretch" graph in.wav graph.wav 1.5
"$stretch" direct in.wav direct.wav 1.5
cmp -s graph.wav direct.wav || { echo "compare-stretch.sh: the filter's output differs from SoundTouch's run directly" >&2; exit 1; }
echo "the filter's output equals the direct run's: $(stat -c %s graph.wav) bytes"

# Each run writes a new file, as the first does.
hyperfine -N --warmup 1 --runs "$runs" --export-json stretch.json \
    --prepare "rm -f graph.wav direct.wav soundstretch.wav rubberband.wav" \
    -n filter "$stretch graph in.wav graph.wav 1.5" \
    -n direct "$stretch direct in.wav direct.wav 1.5" \
    -n soundstretch "soundstretch in.wav soundstretch.wav -tempo=+50" \
    -n rubberband "rubberband -q -T 1.5 in.wav rubberband.wav"

python3 - <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open("stretch.json"))["results"]}
print("| Command | Mean [s] | Min [s] | Max [s] | Runs |")
print("|:---|---:|---:|---:|---:|")
for name, r in results.items():
    print(f"| `{name}` | {r['mean']:.3f} ± {(r['stddev'] or 0):.3f} | {r['min']:.3f} | {r['max']:.3f} | {len(r['times'])} |")
cpu = {name: r["user"] + r["system"] for name, r in results.items()}
print(f"filter CPU time / direct SoundTouch CPU time: {cpu['filter'] / cpu['direct']:.2f}")
ratio = results["filter"]["mean"] / results["direct"]["mean"]
print(f"filter time / direct SoundTouch time: {ratio:.2f} (at most 1.15)")
if ratio > 1.15:
    print("compare-stretch.sh: the filter takes more than 1.15 x the direct run's time", file=sys.stderr)
    sys.exit(1)
PY
