#!/usr/bin/env bash
# Run under Xvfb by PanelsUnderX: pixedit on a 40 x 30 16-colour BMP with both previews shown;
# the panels are found in a grab of the screen (the tool box by its colour wells, the layer list
# by its selected line) and used with the mouse as a person would: the left colour picked from a
# colour well's popup, a second layer added, filled with the Paint Bucket chosen by its button,
# saved (the whole image that colour), hidden and moved down, saved again (the image as it was
# loaded); then the image is selected and copied, and its clipboard entry is dragged onto the
# canvas, which makes the Marquee the current tool. The grabs stay in WORKDIR. Prints what
# differs and fails.
# Usage: panels-under-xvfb.sh PIXEDIT WORKDIR
set -euo pipefail
pixedit=$1
work=$2
export QT_QPA_PLATFORM=xcb HOME=$work XDG_CONFIG_HOME=$work/config
cd "$work"
convert -size 40x30 xc:white -fill red -draw "rectangle 2,2 11,9" -type Palette -depth 8 -colors 16 BMP3:image.bmp
cp image.bmp before.bmp
"$pixedit" image.bmp > notices.txt 2> errors.txt &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=$(timeout 20 xdotool search --sync --name '^Belvaro ImageEditor$' | head -1) ||
    { echo "no window captioned Belvaro ImageEditor"; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5

grab() { sleep 0.4; import -window root "$1"; }
# Keys go to the canvas, which takes them when the pointer comes over it.
keys() {
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool mousemove --sync 5 590 sleep 0.2 mousemove --sync "$cx" "$cy" sleep 0.3
    xdotool key "$@"
}
click() { xdotool mousemove --sync "$1" "$2" click 1; sleep 0.3; }
# Where the panels are in a grab: the tool box's corner and width (its colour wells are the
# first white area of the left dock, 284 pixels below its top), the layer list's corner and width
# (its selected first line is the active caption colour), as shell assignments.
locate() {
    /usr/bin/python3 - "$1" <<'PY'
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
p = shot.load()
w, h = shot.size
white = (255, 255, 255)
for y in range(60, h - 20):
    if all(p[4, y + i] == white for i in range(20)):
        break
else:
    sys.exit("no colour wells in the left dock")
x1 = 4
while p[x1, y] == white:
    x1 += 1
print("tb_x=%d tb_y=%d tb_w=%d" % (0, y - 284, x1 - 2 + 4))
navy = [(x, y) for y in range(60, h) for x in range(w // 2, w) if p[x, y] == (0, 0, 128)]
if not navy:
    sys.exit("no selected layer line")
lx, ly = min(navy)
right = max(x for x, y in navy if y == ly)
print("ll_x=%d ll_y=%d ll_w=%d" % (lx, ly, right - lx + 1 + 60))
PY
}
# The centre of the tool button (index in the tool box's order).
button() {
    local index=$1 row=$(($1 / 2)) top=7 gaps=(3 1 3 1 3 3 3) i
    for ((i = 0; i < row; i++)); do top=$((top + 32 + gaps[i])); done
    local right=$(((tb_w - 1) / 2)) left=4
    ((index % 2 == 1)) && left=$((tb_w - right))
    echo "$((tb_x + left + (right - 4) / 2)) $((tb_y + top + 16))"
}

# Both previews float beside the canvas.
xdotool key alt+v; sleep 0.3; xdotool key i; sleep 0.4
xdotool key alt+v; sleep 0.3; xdotool key l; sleep 0.4
for name in 'Preview Image...' 'Preview Layer...'; do
    xdotool search --name "^${name//./\\.}\$" > /dev/null || { echo "no floating window $name"; exit 1; }
done
grab panels-shown.png
eval "$(locate panels-shown.png)"
# Hidden again for the steps below (a floating window may take the keys), shown at the end.
xdotool key alt+v; sleep 0.3; xdotool key i; sleep 0.4
xdotool key alt+v; sleep 0.3; xdotool key l; sleep 0.4
# The image is centred in the canvas between the docks.
cx=$(((tb_w + ll_x) / 2))
cy=330

# A colour well's popup: the left well opens one at the pointer; Escape closes it.
xdotool windowfocus --sync "$window" 2>/dev/null || true
wells_y=$((tb_y + 284))
wells_h=$(/usr/bin/python3 -c "print(int(0.72 * ($tb_w - 6)))")
well_x=$((tb_x + 2 + (tb_w - 6) / 7 + 4))
well_y=$((wells_y + wells_h / 2))
windows=$(xdotool search --onlyvisible --class pixedit | wc -l)
xdotool mousemove --sync "$well_x" "$well_y" click 1
sleep 0.5
grab colour-popup.png
popups=$(xdotool search --onlyvisible --class pixedit | wc -l)
((popups > windows)) || { echo "no colour popup from the left well"; exit 1; }
xdotool key Escape
sleep 0.3

# The Paint Bucket (row 6, left) chosen by its button fills the white of the only layer.
read -r bx by < <(button 12)
click "$bx" "$by"
click "$cx" "$cy"
keys ctrl+s
sleep 1
same=$(compare -metric AE before.bmp image.bmp null: 2>&1 || true)
[[ $same != 0 ]] || { echo "the bucket changed nothing"; exit 1; }
cp image.bmp bottom.bmp

# A second layer above it, filled: it covers the whole image.
click $((ll_x + 1 + (ll_w / 4 - 2) / 2)) $((ll_y - 24 + 10))
click "$cx" "$cy"
grab layer-filled.png
keys ctrl+s
sleep 1
colours=$(convert image.bmp -format %k info:)
[[ $colours == 1 ]] || { echo "the filled top layer should cover the image: $colours colours"; exit 1; }

# The top layer hidden (box 1 of line 0) and moved down: the image is the bottom layer's again.
click $((ll_x + ll_w - 60 + 10)) $((ll_y + 32))
click $((ll_x + 1 + 2 * (ll_w / 4) + (ll_w / 4 - 2) / 2)) $((ll_y - 24 + 10))
grab layer-hidden.png
keys ctrl+s
sleep 1
same=$(compare -metric AE bottom.bmp image.bmp null: 2>&1 || true)
[[ $same == 0 ]] || { echo "with the top layer hidden the image differs from the bottom layer: $same"; exit 1; }
/usr/bin/python3 - layer-hidden.png "$ll_x" "$ll_y" <<'PY' || exit 1
import sys
from PIL import Image
p = Image.open(sys.argv[1]).convert("RGB").load()
x, y = int(sys.argv[2]), int(sys.argv[3])
# Moved down, the hidden layer's line (selected) is the second one.
if p[x, y + 64] != (0, 0, 128) or p[x, y] == (0, 0, 128):
    print("the selected line did not move down")
    sys.exit(1)
PY

# Select all and copy; the entry's thumbnail (below the layer section) dragged onto the canvas.
# The visible layer (now the first line) made active by a double click.
xdotool mousemove --sync $((ll_x + 20)) $((ll_y + 20)) click --repeat 2 --delay 80 1
sleep 0.4
read -r mx my < <(button 0)
click "$mx" "$my"
xdotool mousemove --sync "$cx" "$cy"
keys ctrl+a
sleep 0.3
xdotool key ctrl+c
sleep 0.5
grab clipboard.png
entry=$(/usr/bin/python3 - clipboard.png "$ll_y" <<'PY'
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
p = shot.load()
w, h = shot.size
top = int(sys.argv[2]) + 220  # below the layer list's lines
hits = [(x, y) for y in range(top, h) for x in range(w // 2, w) if p[x, y] == (0, 0, 128)]
if not hits:
    sys.exit("no clipboard entry")
print("%d %d" % (min(hits)[0] + 4, min(hits)[1] + 4))
PY
) || { echo "no clipboard entry in the panel"; exit 1; }
read -r ex ey <<< "$entry"
read -r px py < <(button 4)
click "$px" "$py"  # the Pen, so that the drop is seen choosing the Marquee
xdotool mousemove --sync "$ex" "$ey" mousedown 1
for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --sync $((ex - step * (ex - cx) / 8)) $((ey - step * (ey - cy) / 8))
    sleep 0.1
done
xdotool mouseup 1
sleep 0.5
grab dropped.png
/usr/bin/python3 - dropped.png layer-hidden.png "$cx" "$cy" <<'PY' || exit 1
import sys
from PIL import Image
after = Image.open(sys.argv[1]).convert("RGB")
before = Image.open(sys.argv[2]).convert("RGB")
# The canvas shows the pasted drawing: it changed around the drop point.
cx, cy = int(sys.argv[3]), int(sys.argv[4])
box = (cx - 100, cy - 100, cx + 100, cy + 100)
if after.crop(box).tobytes() == before.crop(box).tobytes():
    print("the drop changed nothing on the canvas")
    sys.exit(1)
PY
kill -0 "$pid" 2>/dev/null || { echo "the editor ended: $(cat errors.txt)"; exit 1; }
keys Escape
keys alt+v; sleep 0.3; xdotool key i; sleep 0.4
keys alt+v; sleep 0.3; xdotool key l; sleep 0.4
grab panels-at-end.png
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key alt+f
sleep 0.3
xdotool key c
sleep 0.5
# A save prompt may come: no.
xdotool key n 2>/dev/null || true
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && { echo "still running after File > Close"; exit 1; }
wait "$pid" || { echo "exit status $?"; exit 1; }
trap - EXIT
