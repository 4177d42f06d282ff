#!/usr/bin/env bash
# Run under Xvfb by PanelsUnderX: pixedit on a 40 x 30 palette BMP (white, a red, a blue and a black block)
# with both previews shown; the panels are found in a grab of the screen (the tool box by its
# colour wells, the layer list by its selected line, the image on the canvas at 800 % without
# grid) and used with the mouse and keys as a person would: blue picked for the left colour with
# the keys of the left well's popup; the Paint Bucket chosen by its button pours it into the white
# at 15,20 and Ctrl+S saves (bottom.bmp); New Layer adds a layer over it, on which the Pen chosen
# by its button draws a stroke from 3,25 to 14,28, merged by Enter and saved (stroked.bmp); that layer hidden by its
# first box and moved down by Layer Down; the other layer activated by a double click, the
# Marquee chosen by its button, Ctrl+A and Ctrl+C; the Pen chosen, the clipboard entry dragged
# onto the canvas to 24,18 (which makes the Marquee current), Enter and Ctrl+S: the file is kept
# as edited.bmp for the caller's headless replay of the same steps. The grabs stay in WORKDIR.
# Prints what differs and fails.
# Usage: panels-under-xvfb.sh PIXEDIT WORKDIR
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/../../../testsupport/scripts/xsearch.sh"
pixedit=$1
work=$2
export QT_QPA_PLATFORM=xcb HOME=$work XDG_CONFIG_HOME=$work/config
cd "$work"
convert -size 40x30 xc:white -fill red -draw "rectangle 2,2 11,9" -fill blue -draw "rectangle 20,12 37,27" \
    -fill black -draw "rectangle 30,2 37,8" -type Palette -depth 8 -colors 16 BMP3:image.bmp
cp image.bmp before.bmp
"$pixedit" image.bmp > notices.txt 2> errors.txt &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=$(xsearch 60 --onlyvisible --name '^Belvaro ImageEditor$' | head -1) ||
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
# The grid off, then where the image's top-left pixel lies on the screen at 800 %.
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool mousemove --sync $(((tb_w + ll_x) / 2)) 330 sleep 0.3 key ctrl+g
grab canvas.png
convert before.bmp -sample 800% scaled.png
read -r left top < <(/usr/bin/python3 - canvas.png scaled.png <<'PY'
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
scaled = Image.open(sys.argv[2]).convert("RGB")
s, p = shot.load(), scaled.load()
(sw, sh), (w, h) = shot.size, scaled.size
for y in range(sh - h + 1):
    for x in range(sw - w + 1):
        if s[x, y] != p[0, 0] or s[x + w - 1, y + h - 1] != p[w - 1, h - 1] or s[x + 100, y + 100] != p[100, 100]:
            continue
        if all(s[x + i, y + j] == p[i, j] for j in range(0, h, 2) for i in range(0, w, 2)):
            print(x, y)
            sys.exit(0)
print("-1 -1")
PY
)
((left >= 0)) || { echo "the canvas does not show the image at 800 % without grid (canvas.png)"; exit 1; }
# The screen point at the centre of an image pixel.
at() { echo "$((left + $1 * 8 + 4)) $((top + $2 * 8 + 4))"; }
read -r cx cy < <(at 20 15)
# The colour of a screen pixel in a grab, as R,G,B.
colour_at() {
    /usr/bin/python3 -c "from PIL import Image; print('%d,%d,%d' % Image.open('$1').convert('RGB').getpixel(($2, $3)))"
}

# The left well's popup takes keys: nothing is hot, Right goes to the first swatch (the palette's
# black, red, blue, white), Right twice more to blue, Enter picks it. The well repaints in blue.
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
for _ in 1 2 3; do xdotool key Right; sleep 0.1; done
xdotool key Return
for try in 1 2 3 4 5; do
    grab colour-picked.png
    well=$(colour_at colour-picked.png "$well_x" "$well_y")
    [[ $well == 0,0,255 ]] && break
done
[[ $well == 0,0,255 ]] || { echo "the left well shows $well after the pick, not blue (colour-picked.png)"; exit 1; }

# The Paint Bucket (row 6, left) chosen by its button pours the blue into the white.
read -r bx by < <(button 12)
click "$bx" "$by"
read -r x y < <(at 15 20)
click "$x" "$y"
keys ctrl+s
sleep 1
same=$(compare -metric AE before.bmp image.bmp null: 2>&1 || true)
[[ $same != 0 ]] || { echo "the bucket changed nothing"; exit 1; }
cp image.bmp bottom.bmp

# A second layer above it (a new layer starts with the Pen and black), a stroke drawn on it
# with the Pen chosen by its button.
click $((ll_x + 1 + (ll_w / 4 - 2) / 2)) $((ll_y - 24 + 10))
read -r px py < <(button 4)
click "$px" "$py"
read -r x0 y0 < <(at 3 25)
read -r x1 y1 < <(at 14 28)
xdotool mousemove --sync "$x0" "$y0" sleep 0.15 mousedown 1 sleep 0.15 mousemove --sync "$x1" "$y1" sleep 0.15 mouseup 1
sleep 0.3
grab layer-drawn.png
# The stroke floats until Enter merges it into the layer; Save writes the layers only.
keys Return
grab layer-merged.png
keys ctrl+s
sleep 1
same=$(compare -metric AE bottom.bmp image.bmp null: 2>&1 || true)
[[ $same != 0 ]] || { echo "the stroke on the second layer changed nothing"; exit 1; }
cp image.bmp stroked.bmp

# The top layer hidden (box 1 of line 0) and moved down.
click $((ll_x + ll_w - 60 + 10)) $((ll_y + 32))
click $((ll_x + 1 + 2 * (ll_w / 4) + (ll_w / 4 - 2) / 2)) $((ll_y - 24 + 10))
grab layer-hidden.png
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

# The visible layer (now the first line) made active by a double click; the Marquee chosen by
# its button, everything selected and copied.
xdotool mousemove --sync $((ll_x + 20)) $((ll_y + 20)) click --repeat 2 --delay 80 1
sleep 0.4
read -r mx my < <(button 0)
click "$mx" "$my"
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
# The Pen, so that the drop is seen choosing the Marquee; the entry dragged to 24,18.
click "$px" "$py"
read -r dx dy < <(at 24 18)
xdotool mousemove --sync "$ex" "$ey" mousedown 1
for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --sync $((ex - step * (ex - dx) / 8)) $((ey - step * (ey - dy) / 8))
    sleep 0.1
done
xdotool mouseup 1
sleep 0.5
grab dropped.png
/usr/bin/python3 - dropped.png clipboard.png "$mx" "$my" <<'PY' || exit 1
import sys
from PIL import Image
after = Image.open(sys.argv[1]).convert("RGB")
before = Image.open(sys.argv[2]).convert("RGB")
mx, my = (int(v) for v in sys.argv[3:5])
# The Marquee's button shows checked again, as in the grab before the Pen was chosen.
box = lambda x, y: (x - 20, y - 12, x + 20, y + 12)
if after.crop(box(mx, my)).tobytes() != before.crop(box(mx, my)).tobytes():
    print("the drop did not make the Marquee current (dropped.png)")
    sys.exit(1)
PY
kill -0 "$pid" 2>/dev/null || { echo "the editor ended: $(cat errors.txt)"; exit 1; }
keys Return
keys ctrl+s
sleep 1
cp image.bmp edited.bmp
same=$(compare -metric AE stroked.bmp edited.bmp null: 2>&1 || true)
[[ $same != 0 ]] || { echo "hiding the layer and the drop changed nothing"; exit 1; }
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
for _ in $(seq 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && { echo "still running after File > Close"; exit 1; }
wait "$pid" || { echo "exit status $?"; exit 1; }
trap - EXIT
