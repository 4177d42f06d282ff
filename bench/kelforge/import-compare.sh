#!/usr/bin/env bash
# Kel file import into a layout, in one run of kelforge_import_bench: the Kel files of 1-, 10-
# and 100-minute benchmark layouts (a song of 10,000 events a minute with tempo changes, a 5 s
# ADPCM wave a minute) imported through openKelFile beside the Kel file model's parse of the
# same bytes. The import of 10 minutes must take at most 3 times the parse, and the time per
# minute must stay within 15% across the sizes. The bars are checked on CPU time, which a
# shared machine disturbs less than wall time; both are printed. The ratio takes medians of
# five runs; the spread takes the fastest of the five at each size, the run the machine's
# other work disturbed least (the medians are printed beside it).
# Usage: bench/kelforge/import-compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "import-compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
bench=$build/bin/kelforge_import_bench
[[ -x $bench ]] || { echo "import-compare.sh: $bench missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
script=import-compare.sh
. "$root/bench/kelforge/bench-songs.sh"

KEL_BENCH_SMF_DIR=$work "$bench" --benchmark_format=json --benchmark_out="$work/bench.json" \
    --benchmark_out_format=json --benchmark_repetitions=5 --benchmark_display_aggregates_only=true >/dev/null

$python - "$work/bench.json" <<'PY'
import json, sys
ok = True
def check(condition, text):
    global ok
    print(("ok   " if condition else "FAIL ") + text)
    ok = ok and condition

b, wall, fastest = {}, {}, {}
for r in json.load(open(sys.argv[1]))["benchmarks"]:
    name, size = r["run_name"].split("/")
    key = (name, int(size))
    if r.get("aggregate_name") == "median":
        b[key] = r["cpu_time"]  # ms
        wall[key] = r["real_time"]
    elif r.get("run_type") == "iteration":
        fastest[key] = min(fastest.get(key, float("inf")), r["cpu_time"])
i, p = b[("BM_OpenKelFile", 10)], b[("BM_ModelParse", 10)]
wi, wp = wall[("BM_OpenKelFile", 10)], wall[("BM_ModelParse", 10)]
check(i <= 3 * p, "import of 10 minutes %.1f ms CPU (%.1f ms wall), the model's parse %.1f ms (%.1f ms): %.2f x"
      % (i, wi, p, wp, i / p))
per = [fastest[("BM_OpenKelFile", m)] / m for m in (1, 10, 100)]
medians = [b[("BM_OpenKelFile", m)] / m for m in (1, 10, 100)]
spread = max(per) / min(per)
check(spread <= 1.15, "import per minute (CPU, fastest of 5) %s: spread %.2f (medians %s: %.2f)"
      % (", ".join("%.2f ms" % x for x in per), spread, ", ".join("%.2f ms" % x for x in medians),
         max(medians) / min(medians)))
sys.exit(0 if ok else 1)
PY
