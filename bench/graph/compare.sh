#!/usr/bin/env bash
# Delivery rate of our media graph next to GStreamer's, in one run, with the same buffer count
# and size: pattern source -> pass-through -> null sink without a clock (graph_delivery) against
# fakesrc ! identity ! fakesink sync=false. Each whole command is timed, start-up included, so
# N must be large enough to hide it.
# Usage: bench/graph/compare.sh [build-dir]   (default build/bench: cmake --preset bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
ours=$build/bin/graph_delivery
count=${N:-2000000}
size=${S:-4096}
runs=${RUNS:-3}

[[ -x $ours ]] || { echo "compare.sh: $ours missing; build it: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }
command -v gst-launch-1.0 >/dev/null || { echo "compare.sh: gst-launch-1.0 missing; run scripts/setup" >&2; exit 1; }

now() { date +%s.%N; }
best() { sort -g | head -1; }
calc() { awk "BEGIN { print $1 }"; }

ourTimes=() peerTimes=()
for ((run = 0; run < runs; ++run)); do
    start=$(now)
    "$ours" "$count" "$size" >"${TMPDIR:-/tmp}/graph-delivery.$$"
    ourTimes+=("$(calc "$(now) - $start")")
    start=$(now)
    gst-launch-1.0 -q fakesrc num-buffers="$count" sizetype=fixed sizemax="$size" ! identity ! fakesink sync=false
    peerTimes+=("$(calc "$(now) - $start")")
done
report=$(cat "${TMPDIR:-/tmp}/graph-delivery.$$")
rm -f "${TMPDIR:-/tmp}/graph-delivery.$$"

ourBest=$(printf '%s\n' "${ourTimes[@]}" | best)
peerBest=$(printf '%s\n' "${peerTimes[@]}" | best)
printf 'N=%s buffers of S=%s bytes, best of %s runs, whole commands\n' "$count" "$size" "$runs"
printf '  ours:      %8.3f s  %12.0f buffers/s\n' "$ourBest" "$(calc "$count / $ourBest")"
printf '  gstreamer: %8.3f s  %12.0f buffers/s\n' "$peerBest" "$(calc "$count / $peerBest")"
printf '  ours while streaming: %s\n' "$report"
if (($(calc "($ourBest <= $peerBest) ? 1 : 0"))); then
    echo "ours delivers at least as many buffers per second"
else
    echo "ours is slower" >&2
    exit 1
fi
