#!/usr/bin/env bash
# Whole processes as a person runs them, ours and the peer in turns within each round (processor
# time, user + system, and peak resident memory of each process, from /usr/bin/time):
#  - `kelforge-cli build OUT.jiv midi FILE` of a format-1 file of four tracks on channels 0-3
#    (make_csv_song.py through csvmidi: notes 30-120 ticks long, a program change each, a volume
#    change every 50 events) of 10,000, 100,000 and 1,000,000 events against midicsv turning the
#    same file into text: at most midicsv's processor time at every size, peak memory within 4x
#    midicsv's;
#  - `kelforge-cli import` of the 100,000- and 1,000,000-event Kel files just built against
#    midicsv of their MIDI files: at most midicsv's processor time;
#  - kelconvert of five real songs (openttd-openmsx) against `kelforge-cli build` of the same songs,
#    which share the model: at most 1.0x.
# The medians of the ratios of the rounds are judged. The Kel files written are hashed (sha256):
# a change that should keep the output is checked against the hashes of the build before.
# Usage: bench/kelforge/build-compare.sh [build-dir]   (default build/bench; builds nothing)
#        ROUNDS (default 7) rounds a size, 3 at 1,000,000 events.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
script=build-compare.sh
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "$script: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
cli=$build/bin/kelforge-cli
convert=$build/bin/kelconvert
for tool in "$cli" "$convert"; do
    [[ -x $tool ]] || { echo "$script: $tool missing; build it: cmake --preset bench && cmake --build --preset bench --target kelforge-cli kelconvert" >&2; exit 1; }
done
for tool in midicsv csvmidi python3 /usr/bin/time; do
    command -v $tool >/dev/null || { echo "$script: $tool missing; run scripts/setup" >&2; exit 1; }
done
songs=/usr/share/games/openttd/baseset/openmsx
[[ -d $songs ]] || { echo "$script: $songs missing (openttd-openmsx); run scripts/setup" >&2; exit 1; }
rounds=${ROUNDS:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/$script-XXXXXX")
trap 'rm -rf "$work"' EXIT

for events in 10000 100000 1000000; do
    python3 "$root/bench/kelforge/make_csv_song.py" $events 59 "$work/song-$events.csv"
    csvmidi "$work/song-$events.csv" "$work/song-$events.mid"
done

# One timed run: appends "NAME SIZE cpu-seconds peak-KiB" to $work/times.
run() {
    local name=$1 size=$2
    shift 2
    /usr/bin/time -o "$work/one" -f "%U %S %M" "$@" >/dev/null 2>&1 || { echo "$script: $name failed: $*" >&2; exit 1; }
    read -r user sys peak <"$work/one"
    echo "$name $size $(python3 -c "print($user + $sys)") $peak" >>"$work/times"
}

: >"$work/times"
for events in 10000 100000 1000000; do
    n=$rounds
    [[ $events == 1000000 ]] && n=$(( rounds < 3 ? rounds : 3 ))
    # One warm-up of each first.
    "$cli" build "$work/song-$events.jiv" midi "$work/song-$events.mid" >/dev/null
    midicsv "$work/song-$events.mid" "$work/song-$events.out.csv"
    for ((r = 0; r < n; ++r)); do
        run build $events "$cli" build "$work/song-$events.jiv" midi "$work/song-$events.mid"
        run midicsv $events midicsv "$work/song-$events.mid" "$work/song-$events.out.csv"
    done
    if [[ $events != 10000 ]]; then
        for ((r = 0; r < n; ++r)); do
            run import $events "$cli" import "$work/song-$events.jiv"
            run midicsv-import $events midicsv "$work/song-$events.mid" "$work/song-$events.out.csv"
        done
    fi
done

mapfile -t real < <(ls "$songs"/*.mid | head -5)
for ((r = 0; r < rounds; ++r)); do
    for song in "${real[@]}"; do
        base=$(basename "$song" .mid)
        run kelconvert "$base" "$convert" "$song" "$work/$base.converted.jiv"
        run cli-build "$base" "$cli" build "$work/$base.built.jiv" midi "$song"
    done
done

echo "hashes of the Kel files written:"
(cd "$work" && sha256sum song-*.jiv ./*.converted.jiv ./*.built.jiv | sed 's/  \.\//  /')
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work/times" <<'PY'
import statistics, sys
from collections import defaultdict
runs = defaultdict(list)
for line in open(sys.argv[1]):
    name, size, cpu, peak = line.split()
    runs[(name, size)].append((float(cpu), int(peak)))
ok = True
def check(condition, text):
    global ok
    print(("ok   " if condition else "FAIL ") + text)
    ok = ok and condition
def ratios(a, b):
    """Medians of the round-by-round ratios of processor time and of peak memory, and the medians."""
    pa, pb = runs[a], runs[b]
    cpu = statistics.median(x[0] / y[0] for x, y in zip(pa, pb))
    mem = statistics.median(x[1] / y[1] for x, y in zip(pa, pb))
    return cpu, mem, statistics.median(x[0] for x in pa), statistics.median(y[0] for y in pb), \
        statistics.median(x[1] for x in pa), statistics.median(y[1] for y in pb)
for size in ("10000", "100000", "1000000"):
    cpu, mem, ours, theirs, peak, theirPeak = ratios(("build", size), ("midicsv", size))
    check(cpu <= 1.0, "build of %s events: %.2fx midicsv's processor time (%.1f ms against %.1f ms)"
          % (size, cpu, ours * 1e3, theirs * 1e3))
    check(mem <= 4.0, "build of %s events: %.2fx midicsv's peak memory (%.1f MiB against %.1f MiB)"
          % (size, mem, peak / 1024, theirPeak / 1024))
for size in ("100000", "1000000"):
    cpu, mem, ours, theirs, peak, theirPeak = ratios(("import", size), ("midicsv-import", size))
    check(cpu <= 1.0, "import of the %s-event Kel file: %.2fx midicsv's processor time (%.1f ms against %.1f ms)"
          % (size, cpu, ours * 1e3, theirs * 1e3))
ours = defaultdict(float)
theirs = defaultdict(float)
converts = [key for key in runs if key[0] == "kelconvert"]
rounds = len(runs[converts[0]])
total = [sum(runs[k][r][0] for k in converts) / sum(runs[("cli-build", k[1])][r][0] for k in converts)
         for r in range(rounds)]
check(statistics.median(total) <= 1.0, "kelconvert of five songs: %.2fx kelforge-cli build's processor time"
      % statistics.median(total))
sys.exit(0 if ok else 1)
PY
