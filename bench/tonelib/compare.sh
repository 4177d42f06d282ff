#!/usr/bin/env bash
# Times, with hyperfine, the audio library's decode of 10 minutes of ADTS (stereo 44100 Hz LC,
# made by ffmpeg) against ffmpeg's own decode to raw PCM; its decode of a 10-minute Dwa file of
# 13K speech (made by dwafilters_bench_files) against ffmpeg's decode of the file's public copy,
# the same bytes in the public form type; and aacprobe (scan and HE-AAC check) against
# ffprobe -count_packets on the ADTS file. The files are written on disk (in the build folder,
# or WORK_DIR), not on a tmpfs: the ADTS decode, which flushes its output before it renames
# it, is held to 1.2x ffmpeg writing the same samples.
# Usage: [WORK_DIR=dir] bench/tonelib/compare.sh [build-dir]   (default build/bench: cmake --preset bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
cli=$build/bin/tonelib-cli
probe=$build/bin/aacprobe
speech=$build/bin/dwafilters_bench_files
runs=${RUNS:-5}
seconds=600

for program in "$cli" "$probe" "$speech"; do
    [[ -x $program ]] || { echo "compare.sh: $program missing; build it: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
done
for tool in ffmpeg ffprobe hyperfine; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done
# The library and the filters it decodes with come from the build's registry.
export KEL_REGISTRY=$build/registry

work=$(mktemp -d "${WORK_DIR:-$build}/tonelib-compare-XXXXXX")
echo "writing in $work ($(stat -f -c %T "$work")), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=$seconds" -f lavfi \
    -i "anoisesrc=duration=$seconds:amplitude=0.1" -filter_complex amix=inputs=2 -ar 44100 -ac 2 -c:a aac \
    long.aac
"$speech" $((seconds / 60)) speech.dwa public.bin >/dev/null
# Both decode every packet of the speech file: the same number of samples.
"$cli" decode speech.dwa ours.wav >/dev/null
ffmpeg -nostdin -loglevel error -y -i public.bin -f s16le theirs.raw
python3 - <<'SAME'
import os, sys, wave
with wave.open("ours.wav") as w:
    ours = w.getnframes() * w.getsampwidth() * w.getnchannels()
theirs = os.path.getsize("theirs.raw")
if ours != theirs:
    sys.exit(f"compare.sh: the Dwa decode gave {ours} bytes, ffmpeg's {theirs}")
SAME

hyperfine -N --warmup 1 --runs "$runs" --export-markdown decode.md --export-json decode.json \
    -n "tonelib-cli decode (ADTS)" "$cli decode long.aac ours.wav --rate 44100 --channels 2" \
    -n "ffmpeg -f s16le (ADTS)" "ffmpeg -nostdin -loglevel error -y -i long.aac -f s16le theirs.raw"
hyperfine -N --warmup 1 --runs "$runs" --export-markdown speech.md --export-json speech.json \
    -n "tonelib-cli decode (Dwa)" "$cli decode speech.dwa ours.wav" \
    -n "ffmpeg -f s16le (public copy)" "ffmpeg -nostdin -loglevel error -y -i public.bin -f s16le theirs.raw"
hyperfine -N --warmup 1 --runs "$runs" --export-markdown probe.md --export-json probe.json \
    -n "aacprobe" "$probe long.aac" \
    -n "ffprobe -count_packets" "ffprobe -v error -count_packets -show_entries stream=nb_read_packets long.aac"
cat decode.md speech.md probe.md

# The bars: the ADTS decode within 1.2x of ffmpeg's, the Dwa decode within 1.5x, the probe no slower than ffprobe's count.
# Exits non-zero when one is missed.
python3 - decode.json 1.2 speech.json 1.5 probe.json 1.0 <<'CHECK'
import json, sys
missed = False
for name, bar in zip(sys.argv[1::2], sys.argv[2::2]):
    ours, theirs = (r["mean"] for r in json.load(open(name))["results"])
    ratio = ours / theirs
    print(f"{name}: {ours:.3f} s against {theirs:.3f} s, {ratio:.2f}x (bar {bar}x)")
    missed |= ratio > float(bar)
sys.exit(1 if missed else 0)
CHECK
