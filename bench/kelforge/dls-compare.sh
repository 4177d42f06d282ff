#!/usr/bin/env bash
# Times a 20 MB DLS bank of 640 waves read with the bank rule and written to a file against cp of
# the same file (at most 2 x), and its reading alone against dlsdump of the file (no slower), in one
# hyperfine run (KEL_COMPARE_RUNS runs each, 10 by default), by their medians.
# Usage: bench/kelforge/dls-compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "dls-compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
bench=$build/bin/kelforge_dls_bench
[[ -x $bench ]] || { echo "dls-compare.sh: $bench missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
for tool in hyperfine dlsdump; do
    command -v $tool >/dev/null || { echo "dls-compare.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelforge-dls-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bench" make "$work/in.dls"
hyperfine -N --warmup 1 --runs "${KEL_COMPARE_RUNS:-10}" --export-json "$work/times.json" \
    -n rewrite "$bench rewrite $work/in.dls $work/out.dls" \
    -n cp "cp $work/in.dls $work/copy.dls" \
    -n read "$bench read $work/in.dls" \
    -n dlsdump "dlsdump $work/in.dls"
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
rewrite, read = r["rewrite"] / r["cp"], r["read"] / r["dlsdump"]
print("read+renumber+write %.1f ms, cp %.1f ms: %.2f x (target 2)" % (1e3 * r["rewrite"], 1e3 * r["cp"], rewrite))
print("read %.1f ms, dlsdump %.1f ms: %.2f x (target 1)" % (1e3 * r["read"], 1e3 * r["dlsdump"], read))
sys.exit(0 if rewrite <= 2 and read <= 1 else 1)
PY
