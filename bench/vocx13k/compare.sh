#!/usr/bin/env bash
# Times, in one run: our 13K decoder against ffmpeg's on the same 10 minutes of packets (random valid
# ones, rates 1-4, and the encoder's variable-rate output, in the public RIFF speech-file layout), and
# our encoder in each mode on 10 minutes
# of espeak-ng speech (8000 Hz mono), with speexenc (narrowband CELP) on the same input as a reference.
# Reports each as x real time; the encoder runs on one core, the encoders in turns. Fails (exit 1)
# when an encoder mode takes more processor time (user + system, the median of the runs) than
# speexenc: on a shared machine the wall-clock time of a pinned run mostly says how busy that core was.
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
# The encoders run in turns, one run of each a round (after a round to warm up), so that a busy
# minute of the shared machine falls on all of them alike; hyperfine would run each RUNS times in
# a row. encode.csv and encode.md hold hyperfine's columns; cpu.csv each command's median
# processor time (user + system of its own process).
python3 - "$runs" "$cli" "${modes[@]}" <<'PY'
import os, statistics, subprocess, sys
runs, cli, modes = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
commands = {f"ours {mode}": ["taskset", "-c", "0", cli, "encode", "speech.raw", f"{mode}.dwa", mode] for mode in modes}
commands["speexenc nb q8"] = ["taskset", "-c", "0", "speexenc", "--narrowband", "--quality", "8", "speech.wav", "speex.spx"]
wall = {name: [] for name in commands}
user = {name: [] for name in commands}
system = {name: [] for name in commands}
for round_ in range(runs + 1):
    for name, command in commands.items():
        start = os.times().elapsed
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        took = os.times().elapsed - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"compare.sh: {' '.join(command)} failed")
        if round_ == 0:
            continue
        wall[name].append(took)
        user[name].append(usage.ru_utime)
        system[name].append(usage.ru_stime)
fastest = min(statistics.mean(wall[name]) for name in commands)
with open("encode.csv", "w") as csv, open("encode.md", "w") as md, open("cpu.csv", "w") as cpu:
    csv.write("command,mean,stddev,median,user,system,min,max\n")
    md.write("| Command | Mean [s] | Min [s] | Max [s] | Relative |\n|:---|---:|---:|---:|---:|\n")
    for name in commands:
        w = wall[name]
        mean, deviation = statistics.mean(w), statistics.stdev(w) if len(w) > 1 else 0.0
        csv.write(f"{name},{mean},{deviation},{statistics.median(w)},{statistics.mean(user[name])},"
                  f"{statistics.mean(system[name])},{min(w)},{max(w)}\n")
        md.write(f"| `{name}` | {mean:.3f} ± {deviation:.3f} | {min(w):.3f} | {max(w):.3f} | {mean / fastest:.2f} |\n")
        processor = statistics.median(u + s for u, s in zip(user[name], system[name]))
        cpu.write(f"{name},{processor}\n")
PY

# Decoding: the random packets, and the encoder's variable-rate output of the speech; each
# decoder writes its 16-bit samples to a file.
"$cli" random packets.dwa "$seconds"
hyperfine -N --warmup 2 --runs "$runs" --export-markdown decode.md --export-csv decode.csv \
    -n "ours random" "$cli decode packets.dwa ours.raw" \
    -n "ffmpeg random" "ffmpeg -nostdin -hide_banner -loglevel error -y -i packets.dwa -f s16le ffmpeg.raw" \
    -n "ours speech" "$cli decode variable.dwa ours-speech.raw" \
    -n "ffmpeg speech" "ffmpeg -nostdin -hide_banner -loglevel error -y -i variable.dwa -f s16le ffmpeg-speech.raw"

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
# The bar: every mode of our encoder at least as fast as speexenc (medians of processor time).
awk -F, '{ cpu[$1] = $2 } END {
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
}' cpu.csv
