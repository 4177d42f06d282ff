#!/usr/bin/env bash
# Times the version 4.4 engine against fluidsynth on the same dense minute, in one hyperfine
# run: synth_render plays the song through synthesizeBlock into a WAV file; fluidsynth plays
# it from a standard MIDI file (written with csvmidi from synth_render's midicsv text) with
# the General MIDI sound set. Both write 44.1 kHz stereo WAV files. Bar: ours at most 0.3x
# fluidsynth's time (fluidsynth's figure includes loading its sound font, ours its ROM).
# Usage: bench/synth/compare.sh [build-dir]   (default build/bench: cmake --preset bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
render=$build/bin/synth_render
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
runs=${RUNS:-5}

[[ -x $render ]] || { echo "compare.sh: $render missing; build it: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
for tool in fluidsynth csvmidi sox hyperfine; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done
[[ -f $soundfont ]] || { echo "compare.sh: $soundfont missing; run scripts/setup" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/synth-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$render" csv song.csv
csvmidi song.csv song.mid

hyperfine -N --warmup 1 --runs "$runs" --export-markdown render.md --export-json render.json \
    -n ours "$render wav ours.wav" \
    -n fluidsynth "fluidsynth -ni -F fluidsynth.wav -r 44100 $soundfont song.mid"

seconds() { sox "$1" -n stat 2>&1 | awk -F: '/Length \(seconds\)/ { gsub(/ /, "", $2); print $2 }'; }
echo
echo "Dense minute ($(grep -c Note_on_c song.csv) notes), audio rendered: ours $(seconds ours.wav) s, fluidsynth $(seconds fluidsynth.wav) s"
cat render.md
# The bar: our render within 0.3x fluidsynth's. Exits non-zero when one is missed.
python3 "$root/bench/peer-ratio.py" render.json 0.3
