#!/usr/bin/env bash
# The PNG writing of `kelgraph frames` (84 % of its time at zlib's default level) next to
# ffmpeg writing the same frames as PNG files on one thread, in one run: 20 frames of
# 1280x960, a photograph-like picture and drawn screen content in turn (no two frames in a row
# equal), written by png_frames (the frame sink's own encoder and file replacement, on one
# thread) and by ffmpeg from the same raw frames. Both files decode to the same pixels. The bars:
# png_frames takes at most 1.2 times ffmpeg's processor time (user + system, which a loaded
# machine disturbs less than the wall clock) and at most ffmpeg's wall time (the frames are
# flushed to disk once, at the end, as kelgraph does).
# Then a whole run as a person makes it: `kelgraph frames` of a show of 20 pictures (120x160,
# about one every 1.5 s as the timing rules place them, built by kelforge-cli) against ffmpeg
# writing the same frames (decoded from kelgraph's files) as PNG files on one thread, the two
# in turns, into a new folder and over the frames of the run before: at most ffmpeg's wall time
# in both (medians).
# Usage: bench/graph/kelgraph-frames.sh [build-dir]   (default build/bench: cmake --preset bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "kelgraph-frames.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
ours=$build/bin/png_frames
kelgraph=$build/bin/kelgraph
cli=$build/bin/kelforge-cli
runs=${RUNS:-5}

for tool in "$ours" "$kelgraph" "$cli"; do
    [[ -x $tool ]] || { echo "kelgraph-frames.sh: $tool missing; build it: cmake --preset bench && cmake --build --preset bench --target png_frames kelgraph kelforge-cli kelfilters" >&2; exit 1; }
done
for tool in convert ffmpeg hyperfine; do
    command -v "$tool" >/dev/null || { echo "kelgraph-frames.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d "${WORK_DIR:-$build}/kelgraph-frames-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

convert -size 1280x960 gradient:'#d02010-#1040e0' \( -size 1280x960 plasma:fractal -seed 7 \) \
    -compose blend -define compose:args=50 -composite -depth 8 rgb:picture.rgb
convert -size 1280x960 xc:'#f0f0f0' -fill '#2050a0' -draw 'rectangle 80,80 1200,200' \
    -fill white -font DejaVu-Sans -pointsize 48 -draw "text 120,160 'Kel frames'" -fill '#e0a020' -draw 'circle 640,560 640,800' \
    -depth 8 rgb:screen.rgb
for ((i = 0; i < 10; ++i)); do cat picture.rgb screen.rgb; done >frames.rgb
mkdir ours theirs
ffmpeg=(ffmpeg -v error -nostdin -threads 1 -f rawvideo -pix_fmt rgb24 -s 1280x960 -i frames.rgb -threads 1)

# The same pixels: each of our files decoded back to the raw frames.
"$ours" frames.rgb 1280 960 ours >/dev/null
ffmpeg -v error -nostdin -i ours/video-%06d.png -f rawvideo -pix_fmt rgb24 - | cmp -s - frames.rgb ||
    { echo "kelgraph-frames.sh: our PNG files do not decode to the frames written" >&2; exit 1; }
rm -f ours/*

hyperfine -N --warmup 1 --runs "$runs" --export-json times.json --export-markdown times.md \
    -n png_frames "$ours frames.rgb 1280 960 ours" \
    -n ffmpeg "${ffmpeg[*]} -y theirs/%06d.png" \
    -n "ffmpeg -pred mixed" "${ffmpeg[*]} -pred mixed -y theirs/%06d.png"
echo
cat times.md
echo "bytes: ours $(du -cb ours/*.png | tail -1 | cut -f1), ffmpeg -pred mixed $(du -cb theirs/*.png | tail -1 | cut -f1)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# The whole run: kelgraph's frames of the show, decoded back, are what ffmpeg writes.
mkdir whole wholetheirs
show=()
for ((i = 0; i < 20; ++i)); do
    convert -size 120x160 gradient:"#$(printf '%02x' $((i * 12)))3060-#e0$(printf '%02x' $((200 - i * 8)))20" \
        -fill white -pointsize 24 -draw "text 30,90 'Kel $i'" "picture-$i.png"
    show+=(picture "picture-$i.png" at $((i * 1500)) length 1500)
done
"$cli" build show.jiv "${show[@]}" >/dev/null
"$kelgraph" frames show.jiv whole >/dev/null
count=$(ls whole/*.png | wc -l)
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$(ls whole/*.png | head -1)")
ffmpeg -v error -nostdin -i "whole/Video Renderer-%06d.png" -f rawvideo -pix_fmt rgb24 whole.rgb
# Whole processes in turns, each round into a new folder (removed and flushed beforehand, not
# timed) and over the frames of the round before, as a person reruns it: medians of wall time.
python3 - "$runs" "$kelgraph" "$size" >whole.txt <<'PY'
import os, shutil, statistics, subprocess, sys, time
runs, kelgraph, size = int(sys.argv[1]), sys.argv[2], sys.argv[3]
commands = {
    "kelgraph frames": [kelgraph, "frames", "show.jiv", "whole"],
    "ffmpeg": ["ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
               "-s", size, "-i", "whole.rgb", "-threads", "1", "-y", "wholetheirs/%06d.png"],
}
folders = {"kelgraph frames": "whole", "ffmpeg": "wholetheirs"}
times = {(name, case): [] for name in commands for case in ("new", "over")}
for round in range(runs + 1):
    for case in ("new", "over"):
        for name, command in commands.items():
            if case == "new":
                shutil.rmtree(folders[name])
                os.mkdir(folders[name])
                subprocess.run(["sync", "-f", folders[name]], check=True)
            start = time.monotonic()
            subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
            if round > 0:  # the first round warms up
                times[(name, case)].append(time.monotonic() - start)
for (name, case), values in times.items():
    print(f"{name}\t{case}\t{statistics.median(values):.4f}")
PY
echo "$count frames of $size"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open("times.json"))["results"]}
cpu = {name: r["user"] + r["system"] for name, r in results.items()}
ratio = cpu["png_frames"] / cpu["ffmpeg"]
wall = results["png_frames"]["median"] / results["ffmpeg"]["median"]
print(f"processor time: png_frames {cpu['png_frames']:.3f} s, ffmpeg {cpu['ffmpeg']:.3f} s, "
      f"ffmpeg -pred mixed {cpu['ffmpeg -pred mixed']:.3f} s; png_frames / ffmpeg: {ratio:.3f} (bar 1.2)")
print(f"wall time: png_frames / ffmpeg {wall:.3f} (bar 1.0), / ffmpeg -pred mixed "
      f"{results['png_frames']['median'] / results['ffmpeg -pred mixed']['median']:.3f}")
whole = {}
for line in open("whole.txt"):
    name, case, seconds = line.rstrip("\n").split("\t")
    whole[(name, case)] = float(seconds)
wholeWall = 0.0
for case, text in (("new", "into a new folder"), ("over", "over the frames before")):
    ours, theirs = whole[("kelgraph frames", case)], whole[("ffmpeg", case)]
    wholeWall = max(wholeWall, ours / theirs)
    print(f"whole run {text}: kelgraph frames {ours * 1e3:.1f} ms, ffmpeg {theirs * 1e3:.1f} ms of wall "
          f"time (medians, in turns): {ours / theirs:.3f} (bar 1.0)")
sys.exit(1 if ratio > 1.2 or wall > 1.0 or wholeWall > 1.0 else 0)
PY
