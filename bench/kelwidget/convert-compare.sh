#!/usr/bin/env bash
# Times the content converter against the model's own build of the same song: for a real song
# (openttd-openmsx), a 100,000-event song written with python3-mido and an XMF file of the real
# song with a DLS bank (written by the XMF reader's make_xmf.py), `kelconvert IN OUT.jiv` runs
# next to `kelforge-cli build OUT.jiv --version 0530 midi IN`, the two processes interleaved in
# one run (RUNS pairs each, 15 by default). The median converter run is held to at most 1.2 x
# the median build. Where kelforge-cli takes no XMF file, that pair is reported and left out.
# Exits non-zero when a bar is missed.
# Usage: bench/kelwidget/convert-compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "convert-compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
convert=$build/bin/kelconvert
cli=$build/bin/kelforge-cli
runs=${RUNS:-15}
song=${SONG:-/usr/share/games/openttd/baseset/openmsx/flying_scotsman.mid}
# The system's Python, where the Debian packages (python3-mido) are.
python=/usr/bin/python3

for program in "$convert" "$cli"; do
    [[ -x $program ]] || { echo "convert-compare.sh: $program missing; build kelconvert-tool and kelforge-cli" >&2; exit 1; }
done
[[ -f $song ]] || { echo "convert-compare.sh: $song missing; install openttd-openmsx" >&2; exit 1; }
$python -c 'import mido' 2>/dev/null || { echo "convert-compare.sh: python3-mido missing; run scripts/setup" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kelconvert-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$song" song.mid

# 100,000 channel events: notes on four channels with program and controller changes between.
$python - <<'PY'
import mido
song = mido.MidiFile(type=1, ticks_per_beat=96)
track = mido.MidiTrack()
song.tracks.append(track)
track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
events = 0
step = 0
while events < 100000:
    channel = step % 4
    key = 36 + (step * 7) % 48
    if step % 50 == 0:
        track.append(mido.Message("program_change", channel=channel, program=step % 128, time=0))
        track.append(mido.Message("control_change", channel=channel, control=7, value=100, time=0))
        events += 2
    track.append(mido.Message("note_on", channel=channel, note=key, velocity=90, time=6))
    track.append(mido.Message("note_off", channel=channel, note=key, velocity=0, time=18))
    events += 2
    step += 1
song.save("large.mid")
PY

# A DLS bank of one melodic instrument (bank 0, program 0) over one short wave, and the XMF file
# of the real song with it.
$python - "$root/kelforge/model/decoders/tests/make_xmf.py" <<'PY'
import json, struct, subprocess, sys
def chunk(cid, data):
    return cid + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
def lst(kind, data):
    return chunk(b"LIST", kind + data)
insh = chunk(b"insh", struct.pack("<III", 1, 0, 0))
rgnh = chunk(b"rgnh", struct.pack("<HHHHHH", 0, 127, 0, 127, 0, 0))
wlnk = chunk(b"wlnk", struct.pack("<HHII", 0, 0, 1, 0))
ins = lst(b"ins ", insh + lst(b"lrgn", lst(b"rgn ", rgnh + wlnk)))
samples = b"".join(struct.pack("<h", int(8000 * ((i % 40) / 20 - 1))) for i in range(4000))
fmt = chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, 22050, 44100, 2, 16))
wave = lst(b"wave", fmt + chunk(b"data", samples))
ptbl = chunk(b"ptbl", struct.pack("<III", 8, 1, 0))
body = b"DLS " + chunk(b"colh", struct.pack("<I", 1)) + lst(b"lins", ins) + ptbl + lst(b"wvpl", wave)
open("bank.dls", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
spec = {"version": "2.00", "root": {"children": [
    {"file": "song.mid", "format": 0, "names": {"4": "song.mid"}},
    {"file": "bank.dls", "format": 2, "names": {"4": "bank.dls"}}]}}
open("spec.json", "w").write(json.dumps(spec))
subprocess.check_call([sys.executable, sys.argv[1], "spec.json", "song.xmf"])
PY

RUNS=$runs CONVERT=$convert CLI=$cli $python - <<'PY'
import os, statistics, subprocess, sys, time
runs = int(os.environ["RUNS"])
convert, cli = os.environ["CONVERT"], os.environ["CLI"]
def timed(argv):
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, done.returncode
failed = False
print("| Input | kelconvert median [ms] | kelforge-cli build median [ms] | ratio (bar 1.20) |")
print("|:---|---:|---:|---:|")
for name in ("song.mid", "large.mid", "song.xmf"):
    ours, theirs = [], []
    _, built = timed([cli, "build", "b.jiv", "--version", "0530", "midi", name])
    _, converted = timed([convert, name, "c.jiv"])
    if converted != 0:
        print(f"| {name} | kelconvert failed ({converted}) | | |")
        failed = True
        continue
    if built != 0:
        print(f"| {name} | | kelforge-cli build takes no such file ({built}): left out | |")
        continue
    for _ in range(runs):
        ours.append(timed([convert, name, "c.jiv"])[0])
        theirs.append(timed([cli, "build", "b.jiv", "--version", "0530", "midi", name])[0])
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"| {name} ({os.path.getsize(name)} bytes) | {a * 1000:.1f} | {b * 1000:.1f} | {a / b:.2f} |")
    failed |= a > 1.2 * b
sys.exit(1 if failed else 0)
PY
