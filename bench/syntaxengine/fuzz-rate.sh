#!/usr/bin/env bash
# Inputs per second of the AAC fuzz targets (fuzz_aac_syntax, fuzz_adts) as scripts/fuzz runs
# them: a fresh corpus grown from the seed writers' files for SECONDS (default 60, the longest
# share scripts/fuzz gives a target), one target at a time, RUNS times each (default 3). Prints
# libFuzzer's own rate at the end of every run and the median; fails (exit 1) when a target's
# median is below 200 inputs a second. Run it on a quiet machine: each fuzzer uses one core.
# Usage: bench/syntaxengine/fuzz-rate.sh [fuzz-build-dir]   (default build/fuzz: cmake --preset fuzz
#        && cmake --build --preset fuzz --target fuzz_aac_syntax fuzz_adts seeds_aac_syntax seeds_adts)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/fuzz}" 2>/dev/null && pwd) || { echo "fuzz-rate.sh: no build folder ${1:-$root/build/fuzz}" >&2; exit 1; }
seconds=${SECONDS_PER_RUN:-60}
runs=${RUNS:-3}
bar=200
targets=(aac_syntax adts)
for name in "${targets[@]}"; do
    for tool in "$build/bin/fuzz_$name" "$build/bin/seeds_$name"; do
        [[ -x $tool ]] || { echo "fuzz-rate.sh: $tool missing; build it with the fuzz preset" >&2; exit 1; }
    done
done

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-rate-XXXXXX")
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0

ok=1
for name in "${targets[@]}"; do
    "$build/bin/seeds_$name" "$work/seeds-$name" >/dev/null
    rates=()
    for ((run = 1; run <= runs; ++run)); do
        rm -rf "$work/corpus"
        mkdir "$work/corpus"
        log=$work/$name-$run.log
        "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            "$work/corpus" "$work/seeds-$name" >"$log" 2>&1 || { tail -n 20 "$log"; exit 1; }
        rate=$(grep -o 'DONE .*exec/s: [0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1)
        [[ -n $rate ]] || { echo "fuzz-rate.sh: no rate in the log of fuzz_$name" >&2; exit 1; }
        echo "fuzz_$name run $run: $rate inputs/s (load $(cut -d' ' -f1 /proc/loadavg))"
        rates+=("$rate")
    done
    median=$(printf '%s\n' "${rates[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    if (( median >= bar )); then
        echo "ok   fuzz_$name: median $median inputs/s (bar $bar)"
    else
        echo "FAIL fuzz_$name: median $median inputs/s (bar $bar)"
        ok=0
    fi
done
(( ok ))
