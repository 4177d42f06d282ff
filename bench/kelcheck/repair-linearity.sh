#!/usr/bin/env bash
# `kelcheck -q -r` (every repair pass, nothing written) on seeded Kel files of 10,000 and 100,000
# events from kelcheck_make_repair_file: 16 tracks of notes, chords, vibration controls, cue
# points, tempo changes and loops, some events out of order and loop starts without their timing
# event, so that each pass has work to do. The runs are interleaved, and each run's processor
# time (user and system) is read from the kernel, which a shared machine disturbs less than wall
# time. A run on a file of 16 events gives the start-up cost, taken off both sizes. Bar: the
# time per event at 100,000 events at most 1.2 times that at 10,000.
# Usage: bench/kelcheck/repair-linearity.sh [build-dir] [runs]   (default build/bench, 15 runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "repair-linearity.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
runs=${2:-15}
check=$build/bin/kelcheck
make=$build/bin/kelcheck_make_repair_file
for tool in "$check" "$make"; do
    [[ -x $tool ]] || { echo "repair-linearity.sh: $tool missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/repair-linearity-XXXXXX")
trap 'rm -rf "$work"' EXIT
for events in 16 10000 100000; do
    "$make" $events 7 "$work/file-$events.jiv"
done

/usr/bin/python3 - "$check" "$work" "$runs" <<'PY'
import os, statistics, subprocess, sys
check, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
sizes = (16, 10000, 100000)

def cpu(events):
    process = subprocess.Popen([check, "-q", "-r", f"{work}/file-{events}.jiv"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit(f"repair-linearity.sh: kelcheck failed on {events} events (status {status})")
    return usage.ru_utime + usage.ru_stime

times = {events: [] for events in sizes}
cpu(10000)  # warm-up
for _ in range(runs):
    for events in sizes:
        times[events].append(cpu(events))
median = {events: statistics.median(times[events]) for events in sizes}
base = median[16]
per = {events: (median[events] - base) / events for events in (10000, 100000)}
ratio = per[100000] / per[10000]
load = os.getloadavg()[0]
print("start-up %.1f ms; 10,000 events %.1f ms, 100,000 events %.1f ms (processor time, medians of %d)"
      % (base * 1e3, median[10000] * 1e3, median[100000] * 1e3, runs))
ok = ratio <= 1.2
print(("ok   " if ok else "FAIL ") + "time per event %.2f us at 10,000, %.2f us at 100,000: %.2f x (bar 1.2; load %.1f)"
      % (per[10000] * 1e6, per[100000] * 1e6, ratio, load))
sys.exit(0 if ok else 1)
PY
