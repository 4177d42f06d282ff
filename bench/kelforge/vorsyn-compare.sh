#!/usr/bin/env bash
# The synthesizer decoder on a three-minute General MIDI song of openttd-openmsx, in one run:
#  - kelforge_vorsyn_render imports the song as a MIDI resource and renders it through
#    liborgel41.so in 500-ms windows;
#  - synth_playmidi plays the same file through the same library;
#  - fluidsynth -ni -F renders it with fluid-soundfont-gm, printed beside them as the outside figure.
# The processes run interleaved, seven rounds; medians. The decoder must take at most 1.2 times
# synth_playmidi's time.
# Usage: bench/kelforge/vorsyn-compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "vorsyn-compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
render=$build/bin/kelforge_vorsyn_render
playmidi=$build/bin/synth_playmidi
library=$build/lib/liborgel41.so
for tool in "$render" "$playmidi" "$library"; do
    [[ -e $tool ]] || { echo "vorsyn-compare.sh: $tool missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
done
command -v fluidsynth >/dev/null || { echo "vorsyn-compare.sh: fluidsynth missing; run scripts/setup" >&2; exit 1; }
song=/usr/share/games/openttd/baseset/openmsx/relax_song.mid
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
for file in "$song" "$soundfont"; do
    [[ -f $file ]] || { echo "vorsyn-compare.sh: $file missing; run scripts/setup" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vorsyn-compare.sh-XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$render" "$playmidi" "$library" "$song" "$soundfont" "$work" <<'PY'
import statistics, subprocess, sys, time
render, playmidi, library, song, soundfont, work = sys.argv[1:]
runs = {
    "decoder": [render, song, work + "/decoder.wav", "orgel41.dll"],
    "synth_playmidi": [playmidi, library, song, work + "/playmidi.wav", "--tail", "1"],
    "fluidsynth": ["fluidsynth", "-ni", "-F", work + "/fluidsynth.wav", soundfont, song],
}
times = {name: [] for name in runs}
for name, argv in runs.items():  # one warm-up each
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
for _ in range(7):
    for name, argv in runs.items():
        start = time.perf_counter()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times[name].append(time.perf_counter() - start)
m = {name: statistics.median(t) for name, t in times.items()}
for name in runs:
    print("%-15s median %7.1f ms" % (name, m[name] * 1e3))
ratio = m["decoder"] / m["synth_playmidi"]
ok = ratio <= 1.2
print(("ok   " if ok else "FAIL ") + "decoder in 500-ms windows %.2f x synth_playmidi (at most 1.2)" % ratio)
print("     fluidsynth (outside figure) %.2f x synth_playmidi" % (m["fluidsynth"] / m["synth_playmidi"]))
sys.exit(0 if ok else 1)
PY
