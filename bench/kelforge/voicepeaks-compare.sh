#!/usr/bin/env bash
# The polyphony suggestion's measurement of a three-minute song on all 16 channels (make_smf.py,
# seeded), in one run:
#  - kelforge_voice_peaks imports the song as a MIDI resource and measures its voice peaks through
#    liborgel41.so in 500-ms windows, as the Edit MIDI dialog does;
#  - fluidsynth -ni -F renders the same file with fluid-soundfont-gm.
# hyperfine runs both, interleaved by its own rounds; medians. The measurement must take at most
# fluidsynth's time (1x).
# Usage: bench/kelforge/voicepeaks-compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
script=voicepeaks-compare.sh
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "$script: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
peaks=$build/bin/kelforge_voice_peaks
library=$build/lib/liborgel41.so
for tool in "$peaks" "$library"; do
    [[ -e $tool ]] || { echo "$script: $tool missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
done
for tool in fluidsynth hyperfine; do
    command -v $tool >/dev/null || { echo "$script: $tool missing; run scripts/setup" >&2; exit 1; }
done
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
[[ -f $soundfont ]] || { echo "$script: $soundfont missing; run scripts/setup" >&2; exit 1; }
python=/usr/bin/python3
$python -c "import mido" 2>/dev/null || { echo "$script: python3-mido missing; run scripts/setup" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/$script-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Three minutes, 2,000 channel messages a minute over the 16 channels.
$python "$root/bench/kelforge/make_smf.py" 6000 3 59 "$work/song.mid"
"$peaks" "$work/song.mid"
hyperfine --warmup 1 --runs 7 --style basic --export-json "$work/times.json" \
    -n measurement "$peaks $work/song.mid" \
    -n fluidsynth "fluidsynth -ni -F $work/fluidsynth.wav $soundfont $work/song.mid" >/dev/null

$python - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
for name, median in results.items():
    print("%-12s median %7.1f ms" % (name, median * 1e3))
ratio = results["measurement"] / results["fluidsynth"]
ok = ratio <= 1.0
print(("ok   " if ok else "FAIL ") + "voice-peak measurement %.2f x fluidsynth (at most 1x)" % ratio)
sys.exit(0 if ok else 1)
PY
