#!/bin/sh
# Inserting an XMF file (a song of 100,000 events and a 10 MB bank) against inserting the bare song
# and numbering the bank alone, from one run of kelforge_xmf_bench: the XMF must stay within 1.1
# times the bare work. Run from the source root after `cmake --build --preset bench --target
# kelforge_xmf_bench`.
set -eu
bench=${1:-build/bench/bin/kelforge_xmf_bench}
"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json \
    >build/bench/xmf-bench.json
python3 - build/bench/xmf-bench.json <<'PY'
import json, sys
runs = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
bare, xmf = runs["BM_InsertSmfAndNumberBank"], runs["BM_InsertXmf"]
print(f"bare song and bank {bare:.1f} ms, XMF {xmf:.1f} ms, ratio {xmf / bare:.3f} (target 1.1)")
sys.exit(0 if xmf <= 1.1 * bare else 1)
PY
