#!/usr/bin/env bash
# Hint 4 with 1,000 new Wave resources reaching the resource pool view, whose Wave tab lists
# them, against QTreeWidget::addTopLevelItems of 1,000 items of the same two columns, in one run
# of kelforge_pool_bench; holds the view's median to 1.5x the tree widget's.
# Usage: bench/kelforge/pool-compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "pool-compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
bench=$build/bin/kelforge_pool_bench
[[ -x $bench ]] || { echo "pool-compare.sh: $bench missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kelforge-pool-XXXXXX")
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$bench" --benchmark_repetitions="${KEL_COMPARE_RUNS:-5}" \
    --benchmark_report_aggregates_only=true --benchmark_out="$work/times.json" --benchmark_out_format=json
python3 - "$work/times.json" <<'PY'
import json, sys
medians = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
           if b.get("aggregate_name") == "median"}
ratio = medians["poolHint"] / medians["treeWidget"]
print("poolHint %.0f us against treeWidget %.0f us for 1,000 items: %.2fx (bar 1.50x)"
      % (medians["poolHint"], medians["treeWidget"], ratio))
with open("/proc/loadavg") as load:
    print("load average:", " ".join(load.read().split()[:3]))
sys.exit(1 if ratio > 1.5 else 0)
PY
