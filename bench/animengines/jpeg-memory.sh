#!/usr/bin/env bash
# Peak memory of the JPEG engine against djpeg, whole process against whole process: a 1280 x 1200
# picture (gradients, edges and noise) is written as PPM and made into JPEGs with cjpeg, baseline
# 4:2:0 and 4:4:4 and, for comparison, progressive 4:2:0; `animengines_jpeg_memory` decodes each
# to PPM, reading its input from the file, and djpeg does the same with -ppm and with -bmp. The
# peak resident set (GNU time's maximum RSS, the median of RUNS runs, 3 by default) of the
# engine's process is held to at most 1.5 x djpeg's for the baseline pictures, against the
# smaller of djpeg's two peaks: its BMP writer keeps the whole picture, since BMP rows run from
# the bottom up, while its PPM writer needs only the rows it is given. Progressive pictures keep
# every coefficient on both sides; they are shown, not judged. Exits non-zero when the bar is
# missed or a decode fails.
# Usage: bench/animengines/jpeg-memory.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "jpeg-memory.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
ours=$build/bin/animengines_jpeg_memory
runs=${RUNS:-3}

[[ -x $ours ]] || { echo "jpeg-memory.sh: $ours missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "jpeg-memory.sh: /usr/bin/time missing (GNU time); run scripts/setup" >&2; exit 1; }
for tool in cjpeg djpeg python3; do
    command -v "$tool" >/dev/null || { echo "jpeg-memory.sh: $tool missing; run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/jpeg-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import random
width, height = 1280, 1200
random.seed(82)
rows = [b"P6\n%d %d\n255\n" % (width, height)]
for y in range(height):
    row = bytearray(width * 3)
    for x in range(width):
        edge = 96 if (x // 160 + y // 150) % 2 else 0
        row[3 * x] = (x * 255 // width + edge + random.randrange(24)) & 255
        row[3 * x + 1] = (y * 255 // height + (x // 40) * 7 + random.randrange(16)) & 255
        row[3 * x + 2] = ((x ^ y) + edge) & 255
    rows.append(bytes(row))
open("picture.ppm", "wb").write(b"".join(rows))
PY
cjpeg -sample 2x2 -outfile baseline-420.jpg picture.ppm
cjpeg -sample 1x1 -outfile baseline-444.jpg picture.ppm
cjpeg -sample 2x2 -progressive -outfile progressive-420.jpg picture.ppm

# The median peak RSS in KiB of RUNS runs of a command; a failing run stops the script.
peak() {
    local kib=()
    for _ in $(seq "$runs"); do
        /usr/bin/time -f %M -o rss.txt "$@" >/dev/null
        kib+=("$(tail -n 1 rss.txt)")
    done
    printf '%s\n' "${kib[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

missed=0
printf '| Picture | Ours [KiB] | djpeg -ppm [KiB] | djpeg -bmp [KiB] | Ratio (to the smaller) |\n|:---|---:|---:|---:|---:|\n'
for picture in baseline-420 baseline-444 progressive-420; do
    mine=$(peak "$ours" "$picture.jpg" ours.ppm)
    ppm=$(peak djpeg -ppm -outfile djpeg.ppm "$picture.jpg")
    bmp=$(peak djpeg -bmp -outfile djpeg.bmp "$picture.jpg")
    cmp -s <(head -n 2 ours.ppm) <(head -n 2 djpeg.ppm) ||
        { echo "jpeg-memory.sh: $picture: the PPM headers differ" >&2; exit 1; }
    [[ $(stat -c %s ours.ppm) == $(stat -c %s djpeg.ppm) ]] ||
        { echo "jpeg-memory.sh: $picture: the outputs differ in size" >&2; exit 1; }
    peer=$((ppm < bmp ? ppm : bmp))
    ratio=$(python3 -c "print(f'{$mine / $peer:.2f}')")
    verdict=""
    if [[ $picture == baseline-* ]] && python3 -c "import sys; sys.exit(0 if $mine > 1.5 * $peer else 1)"; then
        verdict=" (bar 1.5x missed)"
        missed=1
    fi
    printf '| %s | %s | %s | %s | %sx%s |\n' "$picture" "$mine" "$ppm" "$bmp" "$ratio" "$verdict"
done
echo
echo "Load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$missed"
