#!/usr/bin/env bash
# Times our 13K decoder against ffmpeg's on the same 10 minutes of packets (random valid ones, rates
# 1-4, in the public RIFF speech-file layout), in one run, and reports each as x real time.
# Usage: bench/vocx13k/compare.sh [build-dir]   (default build/bench: cmake --preset bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
cli=$build/bin/vocx13k_cli
runs=${RUNS:-10}
seconds=600

[[ -x $cli ]] || { echo "compare.sh: $cli missing; build it: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
for tool in ffmpeg hyperfine; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vocx13k-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$cli" random packets.qcp "$seconds"
hyperfine -N --warmup 2 --runs "$runs" --export-markdown decode.md --export-csv decode.csv \
    -n ours "$cli decode packets.qcp ours.raw" \
    -n ffmpeg "ffmpeg -nostdin -hide_banner -loglevel error -i packets.qcp -f null -"

echo
echo "Decode, $seconds s of 13K packets ($(stat -c %s packets.qcp) bytes):"
cat decode.md
echo
# decode.csv: command,mean,stddev,median,user,system,min,max
awk -F, -v s="$seconds" 'NR > 1 { printf "%-8s %8.0fx real time\n", $1, s / $2 }' decode.csv
