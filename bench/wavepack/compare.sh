#!/usr/bin/env bash
# Times our IMA ADPCM coder against ffmpeg's on the same 10-minute mono signal, in one run: encoding
# the PCM file, and decoding one IMA ADPCM file (made by ffmpeg, 1024-byte blocks) with each tool.
# Bars: the encode at most 0.5x ffmpeg's time, the decode at most 1.0x (whole commands).
# Usage: bench/wavepack/compare.sh [build-dir]   (default build/bench: cmake --preset bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
cli=$build/bin/wavepack_cli
runs=${RUNS:-10}

[[ -x $cli ]] || { echo "compare.sh: $cli missing; build it: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
for tool in sox ffmpeg hyperfine; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/wavepack-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# A rising sweep mixed with pink noise, 44.1 kHz mono, 10 minutes.
sox -n -r 44100 -b 16 -c 1 signal.wav synth 600 sine 100-8000 synth pinknoise mix gain -3
ffmpeg=(ffmpeg -nostdin -hide_banner -loglevel error -y)
"${ffmpeg[@]}" -i signal.wav -c:a adpcm_ima_wav blocks.wav

hyperfine -N --warmup 2 --runs "$runs" --export-markdown encode.md --export-json encode.json \
    -n ours "$cli encode signal.wav ours.wav 1024" \
    -n ffmpeg "${ffmpeg[*]} -i signal.wav -c:a adpcm_ima_wav ffmpeg.wav"
hyperfine -N --warmup 2 --runs "$runs" --export-markdown decode.md --export-json decode.json \
    -n ours "$cli decode blocks.wav ours-pcm.wav" \
    -n ffmpeg "${ffmpeg[*]} -i blocks.wav -c:a pcm_s16le ffmpeg-pcm.wav"

echo
echo "Encode, 600 s of 16-bit mono PCM at 44.1 kHz ($(stat -c %s signal.wav) bytes):"
cat encode.md
echo
echo "Decode, the same signal as IMA ADPCM ($(stat -c %s blocks.wav) bytes):"
cat decode.md
# The bars: the encode within 0.5x ffmpeg's, the decode within 1.0x. Exits non-zero when one is missed.
python3 "$root/bench/peer-ratio.py" encode.json 0.5 decode.json 1.0
