#!/usr/bin/env bash
# kelstage against mpv, under one Xvfb server, the runs of both interleaved, medians:
#  - start-up: whole process against whole process, each timed from its start to its exit
#    right after it showed the first picture of examples/pictures.jiv. kelstage runs with
#    KELSTAGE_FIRST_FRAME, which ends it at the first paint that shows a picture (not one
#    colour). That picture is not at time 0: the content's frames before it are blank (the
#    handset's decode time of the picture), so mpv is given the same frames at the same
#    times, from `kelgraph frames` (the video mixer's 30 frames a second) up to and including
#    the first that is not one colour, as an ffmpeg-made Matroska, and shows them with
#    --frames=N --image-display-duration=0 --ao=null --vo=x11: it exits after showing that
#    picture, as kelstage does. kelstage's own figure from its start to the paint is shown
#    beside it, not judged. Bar: kelstage within 1.2 x mpv.
#  - CPU: utime + stime from /proc over the same SECONDS (30 by default) after a second of
#    start-up, kelstage looping examples/song.jiv with SDL_AUDIODRIVER=dummy against
#    mpv --no-video --ao=null looping the WAV `kelgraph wav` makes of it. Bar: within 2 x.
# Exits non-zero when a bar is missed.
# Usage: bench/kelstage/compare.sh [build-dir]   (default build/default; builds nothing)
#   RUNS (default 9 start-ups, CPU_RUNS 3), SECONDS_CPU (default 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/default}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder" >&2; exit 1; }
for program in "$build/bin/kelstage" "$build/bin/kelgraph"; do
    [[ -x $program ]] || { echo "compare.sh: $program missing" >&2; exit 1; }
done
for tool in xvfb-run mpv ffmpeg python3; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelstage-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
# kelstage's temporary files go with the work folder.
mkdir -p "$work/tmp"
export KEL_REGISTRY=$build/registry XDG_DATA_HOME=$work/data SDL_AUDIODRIVER=dummy TMPDIR=$work/tmp
"$build/bin/kelgraph" frames "$root/examples/pictures.jiv" "$work/frames" >/dev/null
# The frames up to the first that is not one colour, numbered from 0 for ffmpeg.
mkdir "$work/shown"
count=0
for frame in "$work/frames"/*.png; do
    ln -s "$frame" "$work/shown/$count.png"
    count=$((count + 1))
    ffmpeg -nostdin -v error -i "$frame" -f rawvideo -pix_fmt rgb24 - |
        python3 -c 'import sys; d = sys.stdin.buffer.read(); sys.exit(0 if d[3:] != d[:-3] else 1)' && break
done
ffmpeg -v error -framerate 30 -i "$work/shown/%d.png" -c:v ffv1 "$work/picture.mkv"
echo "$count" > "$work/picture.frames"
"$build/bin/kelgraph" wav "$root/examples/song.jiv" "$work/song.wav" >/dev/null

cat > "$work/measure.py" <<'PY'
import os, statistics, subprocess, sys, time
build, work, root = sys.argv[1:4]
runs = int(os.environ.get("RUNS", "9"))
cpu_runs = int(os.environ.get("CPU_RUNS", "3"))
seconds = float(os.environ.get("SECONDS_CPU", "30"))
stage = os.path.join(build, "bin", "kelstage")
env = dict(os.environ, KELSTAGE_FIRST_FRAME="1")

frames = int(open(os.path.join(work, "picture.frames")).read())

def stage_start():
    begin = time.monotonic()
    out = subprocess.run([stage, "-f", os.path.join(root, "examples", "pictures.jiv"), "-play"], env=env,
                         capture_output=True, text=True, timeout=60).stdout
    whole = (time.monotonic() - begin) * 1000
    for line in out.splitlines():
        if line.startswith("first frame "):
            return whole, float(line.split()[2])
    raise SystemExit("kelstage printed no first frame")

def mpv_start():
    begin = time.monotonic()
    # A one-frame file is a still to mpv, shown its image display time (a second by default)
    # before it exits: with none, it exits after its last frame, as kelstage does.
    subprocess.run(["mpv", "--really-quiet", f"--frames={frames}", "--image-display-duration=0", "--ao=null",
                    "--vo=x11", os.path.join(work, "picture.mkv")], check=True, timeout=60)
    return (time.monotonic() - begin) * 1000

def cpu(argv):
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    def ticks():
        with open(f"/proc/{child.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    time.sleep(1)
    before = ticks()
    time.sleep(seconds)
    used = ticks() - before
    # SDL takes SIGTERM while its sound device is open (it queues a quit event nobody reads).
    child.terminate()
    try:
        child.wait(timeout=5)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
    return used / os.sysconf("SC_CLK_TCK")

stage_times, stage_paints, mpv_times = [], [], []
for _ in range(runs):
    whole, paint = stage_start()
    stage_times.append(whole)
    stage_paints.append(paint)
    mpv_times.append(mpv_start())
stage_cpu, mpv_cpu = [], []
for _ in range(cpu_runs):
    stage_cpu.append(cpu([stage, "-f", os.path.join(root, "examples", "song.jiv"), "-loop", "1", "-play"]))
    mpv_cpu.append(cpu(["mpv", "--really-quiet", "--no-video", "--ao=null", "--loop-file=inf",
                        os.path.join(work, "song.wav")]))
s, m = statistics.median(stage_times), statistics.median(mpv_times)
sc, mc = statistics.median(stage_cpu), statistics.median(mpv_cpu)
print(f"start to exit after the first picture ({frames} frames, whole processes): kelstage {s:.0f} ms, "
      f"mpv {m:.0f} ms, ratio {s / m:.2f} (bar 1.20); kelstage's start to its paint "
      f"{statistics.median(stage_paints):.0f} ms")
print(f"CPU over {seconds:.0f} s: kelstage {sc:.2f} s, mpv {mc:.2f} s, ratio {sc / max(mc, 1e-3):.2f} (bar 2.00)")
sys.exit(0 if s <= 1.2 * m and sc <= 2 * max(mc, 1e-3) else 1)
PY
xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$work/measure.py" "$build" "$work" "$root"
