#!/usr/bin/env bash
# Times one read and write of a 100 MB workspace (mostly wave and picture bytes) against cp of
# the same file with hyperfine, five runs each after one to warm up (KEL_COMPARE_RUNS for more),
# and holds the workspace's median to at most 3 x cp's. Before every run both outputs are removed
# and the dirty pages written back, so that each run writes a new file into the same page cache:
# otherwise the first run truncates nothing but waits behind the writeback of the file just made,
# and a later one pays for freeing the last run's 100 MB. The processor time (user + system) of
# both is shown beside it.
# Usage: bench/kelforge/compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
bench=$build/bin/kelforge_workspace_bench
[[ -x $bench ]] || { echo "compare.sh: $bench missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "compare.sh: hyperfine missing; run scripts/setup" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kelforge-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bench" make "$work/in.kfp" 100
hyperfine -N --warmup 1 --runs "${KEL_COMPARE_RUNS:-5}" --export-json "$work/times.json" \
    --prepare "sh -c 'rm -f $work/out.kfp && sync'" -n workspace "$bench rewrite $work/in.kfp $work/out.kfp" \
    --prepare "sh -c 'rm -f $work/copy.kfp && sync'" -n cp "cp $work/in.kfp $work/copy.kfp"
cmp "$work/in.kfp" "$work/out.kfp" || { echo "compare.sh: the rewritten workspace differs" >&2; exit 1; }
python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
r = {x["command"]: x["median"] for x in results}
cpu = {x["command"]: x["user"] + x["system"] for x in results}
ratio = r["workspace"] / r["cp"]
print("workspace read+write %.3f s, cp %.3f s (medians): %.2f x (bar 3.00)" % (r["workspace"], r["cp"], ratio))
print("processor time: workspace %.3f s, cp %.3f s: %.2f x" % (cpu["workspace"], cpu["cp"], cpu["workspace"] / cpu["cp"]))
with open("/proc/loadavg") as load:
    print("load average:", " ".join(load.read().split()[:3]))
sys.exit(0 if ratio <= 3 else 1)
PY
