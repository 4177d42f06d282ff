#!/usr/bin/env bash
# Decodes a 10-minute ADTS file to WAV with kelgraph (file source, ADTS parser, AAC decoder,
# audio renderer writing the file, no clock) next to ffmpeg doing the same, in one run.
# kelgraph must stay within 1.5 times ffmpeg's median time.
# Usage: bench/graph/kelgraph-wav.sh [build-dir]   (default build/bench: cmake --preset bench)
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

hyperfine -N --warmup 1 --runs "$runs" --export-json times.json --export-markdown times.md \
    -n kelgraph "$kelgraph wav in.aac ours.wav" \
    -n ffmpeg "${ffmpeg[*]} -i in.aac -f wav theirs.wav"

echo
echo "Decode of 600 s of AAC ($(stat -c %s in.aac) bytes) to a WAV file:"
cat times.md
cmp -s <(tail -c +45 ours.wav | head -c 1000000) <(sox theirs.wav -t raw - | head -c 1000000) ||
    echo "note: the first samples differ from ffmpeg's"
ratio=$(python3 - <<'PY'
import json
times = {r["command"]: r["median"] for r in json.load(open("times.json"))["results"]}
print(f"{times['kelgraph'] / times['ffmpeg']:.3f}")
PY
)
echo "kelgraph / ffmpeg: $ratio (limit 1.5)"
python3 -c "import sys; sys.exit(0 if $ratio <= 1.5 else 1)" || { echo "kelgraph is more than 1.5 times slower" >&2; exit 1; }
