#!/usr/bin/env bash
# Ten minutes of 44.1 kHz stereo WAV into a 16 kHz mono IMA ADPCM wave resource and its WAV
# export, beside sox doing the same conversion, one process a run (hyperfine). The resource
# must take at most sox's time.
# Usage: bench/kelforge/adpcm-compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "adpcm-compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
convert=$build/bin/kelforge_wave_to_adpcm
[[ -x $convert ]] || { echo "adpcm-compare.sh: $convert missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
for tool in hyperfine sox; do
    command -v $tool >/dev/null || { echo "adpcm-compare.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelforge-adpcm-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Music-like material: two sweeps and pink noise, a different mix on each channel.
sox -V1 -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 600 sine 80-4000 sine 300-9000 pinknoise vol 0.4 \
    remix 1,3 2,3

hyperfine -N --warmup 1 --min-runs 10 --export-json "$work/times.json" \
    -n resource "$convert $work/in.wav $work/ours.wav" \
    -n sox "sox $work/in.wav -r 16000 -c 1 -e ima-adpcm $work/sox.wav"

python3 - "$work/times.json" <<'PY'
import json, sys
t = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
ok = t["resource"] <= t["sox"]
print(("ok   " if ok else "FAIL ") + "10 minutes into a 16 kHz ADPCM resource %.0f ms, sox %.0f ms" % (t["resource"] * 1e3, t["sox"] * 1e3))
sys.exit(0 if ok else 1)
PY
