#!/usr/bin/env bash
# Times, in one run: our 13K decoder against ffmpeg's on the same 10 minutes of packets (random valid
# ones, rates 1-4, and the encoder's variable-rate output, in the public RIFF speech-file layout), and
# our encoder in each mode on 10 minutes
# of espeak-ng speech (8000 Hz mono), with speexenc (narrowband CELP) on the same input as a reference.
# Reports each as x real time; the encoder runs on one core. Fails (exit 1) when an encoder mode takes
# more processor time (user + system, the mean of the runs) than speexenc: on a shared machine the
# wall-clock time of a pinned run mostly says how busy that core was.
# Usage: bench/vocx13k/compare.sh [build-dir]   (default build/bench: cmake --preset bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
cli=$build/bin/vocx13k_cli
runs=${RUNS:-10}
seconds=600

[[ -x $cli ]] || { echo "compare.sh: $cli missing; build it: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
for tool in ffmpeg hyperfine espeak-ng sox speexenc; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vocx13k-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Ten minutes of speech: a few sentences, repeated.
espeak-ng -w sentences.wav "The quick brown fox jumps over the lazy dog. A speech codec turns each twenty \
milliseconds of sound into one packet. Seven silver swans swam silently seaward. Please call me back before \
noon tomorrow, and bring the blue folder with the quarterly figures."
sox -D sentences.wav -r 8000 -c 1 -b 16 -e signed-integer once.wav
length=$(soxi -D once.wav)
repeats=$(awk -v l="$length" -v s="$seconds" 'BEGIN { print int(s / l) }')
sox -D once.wav speech.wav repeat "$repeats" trim 0 "$seconds"
sox -D speech.wav -t raw speech.raw
speech_seconds=$(soxi -D speech.wav)

modes=(variable half-max fixed-full fixed-half reduced)
commands=()
for mode in "${modes[@]}"; do
    commands+=(-n "ours $mode" "taskset -c 0 $cli encode speech.raw $mode.dwa $mode")
done
hyperfine -N --warmup 1 --runs "$runs" --export-markdown encode.md --export-csv encode.csv "${commands[@]}" \
    -n "speexenc nb q8" "taskset -c 0 speexenc --narrowband --quality 8 speech.wav speex.spx"

# Decoding: the random packets, and the encoder's variable-rate output of the speech.
"$cli" random packets.dwa "$seconds"
hyperfine -N --warmup 2 --runs "$runs" --export-markdown decode.md --export-csv decode.csv \
    -n "ours random" "$cli decode packets.dwa ours.raw" \
    -n "ffmpeg random" "ffmpeg -nostdin -hide_banner -loglevel error -i packets.dwa -f null -" \
    -n "ours speech" "$cli decode variable.dwa ours-speech.raw" \
    -n "ffmpeg speech" "ffmpeg -nostdin -hide_banner -loglevel error -i variable.dwa -f null -"

echo
echo "Decode, $seconds s of random 13K packets ($(stat -c %s packets.dwa) bytes) and of encoded speech:"
cat decode.md
echo
# The csv files: command,mean,stddev,median,user,system,min,max
awk -F, -v s="$seconds" 'NR > 1 { printf "%-16s %8.0fx real time\n", $1, s / $2 }' decode.csv
echo
echo "Encode, $speech_seconds s of espeak-ng speech at 8000 Hz:"
cat encode.md
echo
awk -F, -v s="$speech_seconds" 'NR > 1 { printf "%-16s %8.0fx real time\n", $1, s / $2 }' encode.csv
for mode in "${modes[@]}"; do
    printf '%-16s %6.2f kbit/s\n' "ours $mode" "$(awk -v b="$(stat -c %s "$mode.dwa")" -v s="$speech_seconds" 'BEGIN { print b * 8 / s / 1000 }')"
done
printf '%-16s %6.2f kbit/s\n' "speexenc nb q8" "$(awk -v b="$(stat -c %s speex.spx)" -v s="$speech_seconds" 'BEGIN { print b * 8 / s / 1000 }')"
# The bar: every mode of our encoder at least as fast as speexenc.
awk -F, 'NR > 1 { cpu[$1] = $5 + $6 } END {
    failed = 0
    peer = cpu["speexenc nb q8"]
    for (name in cpu) {
        if (name !~ /^ours /) continue
        printf "%-16s %6.2fx speexenc'"'"'s processor time\n", name, cpu[name] / peer
        if (cpu[name] > peer) {
            printf "compare.sh: %s takes %.3f s of processor time, more than speexenc'"'"'s %.3f s\n", name, cpu[name], peer
            failed = 1
        }
    }
    exit failed
}' encode.csv
