#!/usr/bin/env bash
# Runs vantil-run with the ADTS description over 10 minutes of ADTS (made by ffmpeg) against
# `ffprobe -show_packets` on the same file, and over 40 minutes for its memory alone. Fails
# (exit 1) when vantil-run takes more than twice ffprobe's time (best of RUNS runs each) or
# peaks at 64 MiB or more on either file, or when its printout does not end in "parsed".
# Usage: bench/syntaxengine/compare.sh [build-dir]   (default build/bench: cmake --preset bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
tool=$build/bin/vantil-run
description=$root/syntaxengine/tests/descriptions/adts.vtl
runs=${RUNS:-3}
limit_kib=$((64 * 1024))

[[ -x $tool ]] || { echo "compare.sh: $tool missing; build it: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
for needed in ffmpeg ffprobe /usr/bin/time; do
    command -v "$needed" >/dev/null || { echo "compare.sh: $needed missing; run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/syntaxengine-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
ffmpeg=(ffmpeg -nostdin -hide_banner -loglevel error -y)
"${ffmpeg[@]}" -f lavfi -i sine=d=600 -c:a aac -f adts ten.aac
"${ffmpeg[@]}" -f lavfi -i sine=d=2400 -c:a aac -f adts forty.aac

# Best wall time in seconds of RUNS runs of a command, its output thrown away.
best_time() {
    local best="" start end took
    for ((i = 0; i < runs; ++i)); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        took=$((end - start))
        if [[ -z $best ]] || ((took < best)); then best=$took; fi
    done
    echo "$best"
}

# Peak resident memory in KiB of one run; its printout goes to the named file.
peak_kib() {
    local out=$1
    shift
    /usr/bin/time -f %M -o peak.txt "$@" >"$out" 2>/dev/null || true
    cat peak.txt
}

failed=0
ours=$(best_time "$tool" "$description" adts ten.aac)
theirs=$(best_time ffprobe -v quiet -show_packets ten.aac)
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
printf 'time, 600 s of ADTS (%s bytes): vantil-run %.3f s, ffprobe -show_packets %.3f s, ratio %s (bar 2.00)\n' \
    "$(stat -c %s ten.aac)" "$(awk -v n="$ours" 'BEGIN { print n / 1e9 }')" \
    "$(awk -v n="$theirs" 'BEGIN { print n / 1e9 }')" "$ratio"
awk -v r="$ratio" 'BEGIN { exit !(r <= 2.0) }' || { echo "compare.sh: vantil-run is more than twice as slow as ffprobe"; failed=1; }

for file in ten.aac forty.aac; do
    peak=$(peak_kib out.txt "$tool" "$description" adts "$file")
    echo "memory, $file ($(stat -c %s "$file") bytes): vantil-run peaks at $((peak / 1024)) MiB (bar 64 MiB)"
    ((peak < limit_kib)) || { echo "compare.sh: vantil-run peaks at 64 MiB or more on $file"; failed=1; }
    [[ $(tail -n 1 out.txt) == parsed ]] || { echo "compare.sh: vantil-run did not parse $file"; failed=1; }
done
exit "$failed"
