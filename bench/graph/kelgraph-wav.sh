#!/usr/bin/env bash
# Decodes a 10-minute ADTS file to WAV with kelgraph (file source, ADTS parser, AAC decoder,
# audio renderer writing the file, no clock) next to ffmpeg doing the same, in one run.
# The bar is processor time (user + system, which a loaded machine disturbs less than the
# wall clock): kelgraph must take at most 0.9 times ffmpeg's. PREVIOUS=path/to/kelgraph
# (a copy of an earlier build placed beside kelgraph, where it finds the registry) is
# timed in the same run too, which kelgraph must not be slower than
# (by more than 3 %, the spread of the runs).
# Usage: [PREVIOUS=old-kelgraph] bench/graph/kelgraph-wav.sh [build-dir]   (default build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "kelgraph-wav.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
kelgraph=$build/bin/kelgraph
runs=${RUNS:-5}

[[ -x $kelgraph ]] || { echo "kelgraph-wav.sh: $kelgraph missing; build it: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
for tool in sox ffmpeg hyperfine; do
    command -v "$tool" >/dev/null || { echo "kelgraph-wav.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelgraph-wav-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# A sweep mixed with pink noise, 44.1 kHz stereo, 10 minutes, as AAC LC in ADTS.
sox -n -r 44100 -b 16 -c 2 signal.wav synth 600 sine 100-8000 synth pinknoise mix gain -3
ffmpeg=(ffmpeg -nostdin -hide_banner -loglevel error -y)
"${ffmpeg[@]}" -i signal.wav -c:a aac -b:a 128k in.aac

commands=(-n kelgraph "$kelgraph wav in.aac ours.wav" -n ffmpeg "${ffmpeg[*]} -i in.aac -f wav theirs.wav")
[[ -n ${PREVIOUS:-} ]] && commands+=(-n previous "$PREVIOUS wav in.aac previous.wav")
hyperfine -N --warmup 1 --runs "$runs" --export-json times.json --export-markdown times.md "${commands[@]}"

echo
echo "Decode of 600 s of AAC ($(stat -c %s in.aac) bytes) to a WAV file:"
cat times.md
cmp -s <(tail -c +45 ours.wav | head -c 1000000) <(sox theirs.wav -t raw - | head -c 1000000) ||
    echo "note: the first samples differ from ffmpeg's"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open("times.json"))["results"]}
cpu = {name: r["user"] + r["system"] for name, r in results.items()}
ratio = cpu["kelgraph"] / cpu["ffmpeg"]
print(f"processor time: kelgraph {cpu['kelgraph']:.3f} s, ffmpeg {cpu['ffmpeg']:.3f} s; "
      f"kelgraph / ffmpeg: {ratio:.3f} (bar 0.9)")
failed = ratio > 0.9
if "previous" in cpu:
    against = cpu["kelgraph"] / cpu["previous"]
    print(f"kelgraph / previous build: {against:.3f} (bar 1.03)")
    failed |= against > 1.03
sys.exit(1 if failed else 0)
PY
