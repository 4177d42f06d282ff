#!/usr/bin/env bash
# Whole processes as a person runs them, ours and the peer in turns within each round (processor
# time, user + system, and peak resident memory of each process, from the system's accounting):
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
    [[ -x $tool ]] || { echo "$script: $tool missing; build it: cmake --preset bench && cmake --build --preset bench --target kelforge-cli kelconvert-tool" >&2; exit 1; }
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

mapfile -t real < <(ls "$songs"/*.mid | head -5)

# Each run twice, a child process of its own each time: processor time (user + system) from the
# system's accounting of the finished child started straight from here (wait4, to the
# microsecond), peak resident memory from a second run under /usr/bin/time (a child forked from
# python would start from python's own peak, about 10 MiB). Processor time is not taken from the
# run under time: time's own start and wait (about 4 ms on this machine, more than a 10,000-event
# build's own work) would be counted on both sides.
python3 - "$work" "$cli" "$convert" "$rounds" "${real[@]}" <<'PY'
import os, statistics, subprocess, sys
from collections import defaultdict
work, cli, convert, rounds, real = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5:]
runs = defaultdict(list)
def run(name, size, *command):
    peak = work + "/peak"
    def finished(child):
        _, status, usage = os.wait4(child.pid, 0)
        if status != 0:
            sys.exit("build-compare.sh: %s failed: %s" % (name, " ".join(command)))
        return usage
    usage = finished(subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    finished(subprocess.Popen(("/usr/bin/time", "-f", "%M", "-o", peak) + command, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL))
    runs[(name, size)].append((usage.ru_utime + usage.ru_stime, int(open(peak).read().split()[-1])))
def song(events, suffix):
    return "%s/song-%d.%s" % (work, events, suffix)
for events in (10000, 100000, 1000000):
    n = rounds if events < 1000000 else min(rounds, 3)
    # One warm-up of each first.
    subprocess.run([cli, "build", song(events, "jiv"), "midi", song(events, "mid")], stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["midicsv", song(events, "mid"), song(events, "out.csv")], check=True)
    for _ in range(n):
        run("build", events, cli, "build", song(events, "jiv"), "midi", song(events, "mid"))
        run("midicsv", events, "midicsv", song(events, "mid"), song(events, "out.csv"))
    if events > 10000:
        for _ in range(n):
            run("import", events, cli, "import", song(events, "jiv"))
            run("midicsv-import", events, "midicsv", song(events, "mid"), song(events, "out.csv"))
for _ in range(rounds):
    for path in real:
        base = os.path.basename(path)[:-4]
        run("kelconvert", base, convert, path, "%s/%s.converted.jiv" % (work, base))
        run("cli-build", base, cli, "build", "%s/%s.built.jiv" % (work, base), "midi", path)

ok = True
def check(condition, text):
    global ok
    print(("ok   " if condition else "FAIL ") + text)
    ok = ok and condition
def ratios(a, b):
    pa, pb = runs[a], runs[b]
    cpu = statistics.median(x[0] / y[0] for x, y in zip(pa, pb))
    mem = statistics.median(x[1] / y[1] for x, y in zip(pa, pb))
    return (cpu, mem, statistics.median(x[0] for x in pa), statistics.median(y[0] for y in pb),
            statistics.median(x[1] for x in pa), statistics.median(y[1] for y in pb))
for size in (10000, 100000, 1000000):
    cpu, mem, ours, theirs, peak, theirPeak = ratios(("build", size), ("midicsv", size))
    check(cpu <= 1.0, "build of %d events: %.2fx midicsv's processor time (%.1f ms against %.1f ms)"
          % (size, cpu, ours * 1e3, theirs * 1e3))
    check(mem <= 4.0, "build of %d events: %.2fx midicsv's peak memory (%.1f MiB against %.1f MiB)"
          % (size, mem, peak / 1024, theirPeak / 1024))
for size in (100000, 1000000):
    cpu, mem, ours, theirs, peak, theirPeak = ratios(("import", size), ("midicsv-import", size))
    check(cpu <= 1.0, "import of the %d-event Kel file: %.2fx midicsv's processor time (%.1f ms against %.1f ms)"
          % (size, cpu, ours * 1e3, theirs * 1e3))
names = [key[1] for key in runs if key[0] == "kelconvert"]
total = [sum(runs[("kelconvert", k)][r][0] for k in names) / sum(runs[("cli-build", k)][r][0] for k in names)
         for r in range(rounds)]
check(statistics.median(total) <= 1.0, "kelconvert of five songs: %.2fx kelforge-cli build's processor time"
      % statistics.median(total))
open(work + "/verdict", "w").write("0" if ok else "1")
PY

echo "hashes of the Kel files written:"
(cd "$work" && sha256sum song-*.jiv ./*.converted.jiv ./*.built.jiv | sed 's/  \.\//  /')
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$(cat "$work/verdict")"
