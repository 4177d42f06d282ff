#!/usr/bin/env bash
# Round trips of a posted message and its posted answer between two processes on Qt event
# loops: the peer bus next to QLocalSocket with length framing, in one run. The bar: the
# bus's median within 1.2x of QLocalSocket's. Exits non-zero when the bar is missed.
#   bench/peer/compare.sh [ROUNDS]   (builds the bench preset first)
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target peer_pingpong >/dev/null
out=$(build/bench/bin/peer_pingpong "${1:-20000}")
echo "$out" | awk '
    $1 == "bus" { bm = $2; bp = $3 }
    $1 == "local" { lm = $2; lp = $3 }
    END {
        printf "round trip, microseconds   median    p99\n"
        printf "peer bus                  %7.1f %7.1f\n", bm, bp
        printf "QLocalSocket              %7.1f %7.1f\n", lm, lp
        ratio = bm / lm
        printf "bus/QLocalSocket median: %.2f (bar 1.20)\n", ratio
        exit ratio <= 1.20 ? 0 : 1
    }'
