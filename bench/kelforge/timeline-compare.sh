#!/usr/bin/env bash
# Scrolls the timeline across 10,000 and 100 entries (both showing about 100) and
# QGraphicsView across the same boxes and names, offscreen, in one run of
# kelforge_timeline_bench; holds the medians per frame to 1.5x between the two scales and to
# 1.25x QGraphicsView's at each scale.
# Usage: bench/kelforge/timeline-compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "timeline-compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
bench=$build/bin/kelforge_timeline_bench
[[ -x $bench ]] || { echo "timeline-compare.sh: $bench missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kelforge-timeline-XXXXXX")
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$bench" --benchmark_repetitions="${KEL_COMPARE_RUNS:-5}" \
    --benchmark_report_aggregates_only=true --benchmark_out="$work/times.json" --benchmark_out_format=json
python3 - "$work/times.json" <<'PY'
import json, sys
medians = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
           if b.get("aggregate_name") == "median"}
bars = [("timelineScroll/10000", "timelineScroll/100", 1.5),
        ("timelineScroll/10000", "sceneScroll/10000", 1.25),
        ("timelineScroll/100", "sceneScroll/100", 1.25)]
missed = False
for ours, peer, bar in bars:
    ratio = medians[ours] / medians[peer]
    print("%s %.0f us against %s %.0f us per frame: %.2fx (bar %.2fx)" % (ours, medians[ours], peer, medians[peer], ratio, bar))
    missed |= ratio > bar
with open("/proc/loadavg") as load:
    print("load average:", " ".join(load.read().split()[:3]))
sys.exit(1 if missed else 0)
PY
