#!/usr/bin/env bash
# One drag step on the layout view's timeline (pointer move, the document's move, its hints,
# the render of the old and new ranges) with 10,000 and with 100 placed entries, in one run of
# kelforge_drag_bench; holds the median at 10,000 to 1.5x the median at 100.
# Usage: bench/kelforge/drag-compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "drag-compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
bench=$build/bin/kelforge_drag_bench
[[ -x $bench ]] || { echo "drag-compare.sh: $bench missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kelforge-drag-XXXXXX")
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$bench" --benchmark_repetitions="${KEL_COMPARE_RUNS:-5}" \
    --benchmark_report_aggregates_only=true --benchmark_out="$work/times.json" --benchmark_out_format=json
python3 - "$work/times.json" <<'PY'
import json, sys
medians = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
           if b.get("aggregate_name") == "median"}
ratio = medians["dragStep/10000"] / medians["dragStep/100"]
print("dragStep/10000 %.0f us against dragStep/100 %.0f us per step: %.2fx (bar 1.50x)"
      % (medians["dragStep/10000"], medians["dragStep/100"], ratio))
with open("/proc/loadavg") as load:
    print("load average:", " ".join(load.read().split()[:3]))
sys.exit(1 if ratio > 1.5 else 0)
PY
