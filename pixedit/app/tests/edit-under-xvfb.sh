#!/usr/bin/env bash
# Run under Xvfb by EditUnderX: pixedit on a 40 x 30 8-bit BMP with a notify cookie is found by
# its caption; Ctrl+G takes the grid away and a grab of the canvas's image area equals the image
# scaled by 8 (ImageMagick's -sample 800%); Ctrl+S saves over the file and the host prints the
# save notice; File > Save As hands the host a private "~~" copy with its path; File > Close
# ends the program with 0. With a gesture file, its gestures are played on the canvas before Close,
# through the menus and the Resize dialog (the Airbrush seeded with SEED through PIXEDIT_SEED;
# an Esc that moves the pointer checked with getmouselocation), Ctrl+S saves, and the file is kept
# as edited.bmp for the caller's headless replay. The rulers of the first grab are checked against
# the image; metafiles the caller put beside the image (with the editor's drawing of each as
# FILE.ppm) are loaded through the Picture tool's dialog before the gestures; Image > Mirror and
# Edit > Select All, Delete run from the menus, each saved and checked. Prints what differs and fails.
# Usage: edit-under-xvfb.sh PIXEDIT WORKDIR [GESTURES SEED]
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/../../../testsupport/scripts/xsearch.sh"
# The Python steps share their window waits (xwindows.py beside this script); no byte code is
# left in the source folder.
export XWINDOWS=$(cd "$(dirname "$0")" && pwd) PYTHONDONTWRITEBYTECODE=1
pixedit=$1
work=$2
gestures=${3:-}
export PIXEDIT_SEED=${4:-1}
export QT_QPA_PLATFORM=xcb HOME=$work XDG_CONFIG_HOME=$work/config
cd "$work"
# A picture of four coloured blocks on white, kept as an 8-bit palette file.
convert -size 40x30 xc:white -fill red -draw "rectangle 2,2 11,9" -fill blue -draw "rectangle 20,12 37,27" \
    -type Palette -depth 8 -colors 16 BMP3:image.bmp
cp image.bmp before.bmp
# The picture the Picture tool inserts: an L of blue and a red dot on white, in the image's colours.
convert -size 12x8 xc:white -fill blue -draw "rectangle 2,1 3,6" -draw "rectangle 2,5 9,6" \
    -fill red -draw "point 10,1" -type Palette BMP3:insert.bmp
"$pixedit" image.bmp --notify 7 > notices.txt &
pid=$!
window=$(xsearch 60 --onlyvisible --name '^Belvaro ImageEditor$' | head -1) ||
    { echo "no window captioned Belvaro ImageEditor"; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5
# The grid off, then the canvas as it is shown: the image centred in the canvas at 800 %.
xdotool mousemove --window "$window" 400 300
sleep 0.3
xdotool key ctrl+g
sleep 0.5
import -window "$window" shot.png
# The image's 320 x 240 pixels somewhere in the grab, exactly.
convert before.bmp -sample 800% scaled.png
/usr/bin/python3 - shot.png scaled.png > origin.txt <<'PY' || { cat origin.txt; exit 1; }
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
scaled = Image.open(sys.argv[2]).convert("RGB")
sw, sh = shot.size
w, h = scaled.size
s, p = shot.load(), scaled.load()
corner = p[0, 0]
for y in range(sh - h + 1):
    for x in range(sw - w + 1):
        if s[x, y] != corner or s[x + w - 1, y + h - 1] != p[w - 1, h - 1] or s[x + 100, y + 100] != p[100, 100]:
            continue
        if all(s[x + i, y + j] == p[i, j] for j in range(h) for i in range(w)):
            print(x, y)  # where the image's top-left pixel lies in the window
            sys.exit(0)
print("the canvas does not show the image at 800 % without grid")
sys.exit(1)
PY
# The rulers at 800 %: the long ticks of every tenth pixel stand on the image's columns and rows
# (the "0" on its first column and row), the short ones on every pixel between.
read -r left top < origin.txt
/usr/bin/python3 - shot.png "$left" "$top" <<'PY' || exit 1
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
left, top = int(sys.argv[2]), int(sys.argv[3])
p = shot.load()
mark = (96, 96, 96)
def run(x, y, dx, dy):
    # Back from (x, y) over the workspace's grey to the ruler's band: its longest run of
    # graduation pixels along the line.
    i = 1
    while p[x - dx * i, y - dy * i] == (128, 128, 128):
        i += 1
    best = n = 0
    for j in range(i, i + 30):
        n = n + 1 if p[x - dx * j, y - dy * j] == mark else 0
        best = max(best, n)
    return best
for v in (0, 10, 20):
    if run(left + 8 * v, top, 0, 1) < 18:
        print(f"no long tick of {v} over the image's column {v} (x {left + 8 * v})"); sys.exit(1)
    if run(left, top + 8 * v, 1, 0) < 18:
        print(f"no long tick of {v} beside the image's row {v} (y {top + 8 * v})"); sys.exit(1)
for v in (1, 2, 3):
    if not 8 <= run(left + 8 * v, top, 0, 1) < 18 or not 8 <= run(left, top + 8 * v, 1, 0) < 18:
        print(f"no short tick at pixel {v}"); sys.exit(1)
for off in (1, 2):
    if run(left + off, top, 0, 1) or run(left, top + off, 1, 0):
        print(f"a tick {off} pixels off the image's edge"); sys.exit(1)
PY
xdotool key ctrl+s
for _ in $(seq 1200); do grep -q '^saved 7$' notices.txt && break; sleep 0.05; done
grep -q '^saved 7$' notices.txt || { echo "no save notice: $(cat notices.txt)"; exit 1; }
same=$(compare -metric AE before.bmp image.bmp null: 2>&1 || true)
[[ $same == 0 ]] || { echo "the saved image differs from the loaded one: $same"; exit 1; }
[[ $(identify -format '%wx%h' image.bmp) == 40x30 ]] || { echo "saved size $(identify image.bmp)"; exit 1; }
# Save As hands the host a new private file, the image's own file staying as it is.
xdotool key alt+f
sleep 0.3
xdotool key a
for _ in $(seq 1200); do grep -q '^saved 7 ' notices.txt && break; sleep 0.05; done
copy=$(sed -n 's/^saved 7 //p' notices.txt | head -1)
[[ -n $copy && ${copy##*/} == "~~"*.bmp ]] || { echo "no Save As notice: $(cat notices.txt)"; exit 1; }
[[ $(stat -c %a "$copy") == 600 ]] || { echo "the copy's mode: $(stat -c %a "$copy")"; exit 1; }
same=$(compare -metric AE before.bmp "$copy" null: 2>&1 || true)
[[ $same == 0 ]] || { echo "the copy differs from the image: $same"; exit 1; }
rm -f "$copy"
# Metafiles through the Picture tool (M): a press on the image opens Image Insertion with its file
# dialog, which takes each metafile the caller made beside the image, with the editor's own
# drawing of it as FILE.ppm in the image's colours; the preview must show that drawing pixel for
# pixel; Esc cancels, the image staying as it was.
metafiles=()
for file in *.wmf *.emf; do [[ -f $file.ppm ]] && metafiles+=("$file"); done
if (( ${#metafiles[@]} )); then
    read -r left top < origin.txt
    /usr/bin/python3 - "$window" "$left" "$top" "${metafiles[@]}" <<'PY' || exit 1
import os, subprocess, sys, time
from PIL import Image
window, left, top, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True, timeout=10).stdout
sys.path.insert(0, os.environ["XWINDOWS"])
import xwindows
def shown(name):
    found = xwindows.shown(name)
    if found is None:
        print(f"no window {name}")
        sys.exit(1)
    return found
def gone(name, what):
    if not xwindows.gone(name):
        print(f"{what}: {name} stays open")
        sys.exit(1)
for file in files:
    xdo("windowfocus", window)
    xdo("key", "m")
    xdo("mousemove", "--window", window, str(left + 20 * 8 + 4), str(top + 5 * 8 + 4), "click", "1")
    box = shown("^Image Insertion\\.\\.\\.$")
    files_box = shown("^Open$")
    xdo("windowfocus", "--sync", files_box)
    xdo("type", file)
    xdo("key", "Return")
    gone("^Open$", file)
    xdo("windowfocus", "--sync", box)
    drawing = Image.open(file + ".ppm").convert("RGB")
    p, (w, h) = drawing.load(), drawing.size
    for _ in range(100):  # until the preview shows the picture
        time.sleep(0.3)
        subprocess.run(["import", "-window", box, "metafile.png"], check=True)
        shot = Image.open("metafile.png").convert("RGB")
        s, (sw, sh) = shot.load(), shot.size
        if any(all(s[x + i, y + j] == p[i, j] for j in range(h) for i in range(w))
               for y in range(sh - h + 1) for x in range(sw - w + 1)
               if s[x, y] == p[0, 0] and s[x + w - 1, y + h - 1] == p[w - 1, h - 1]):
            break
    else:
        print(f"{file}: the preview does not show the metafile's picture (metafile.png)")
        sys.exit(1)
    xdo("key", "Escape")
    gone("^Image Insertion\\.\\.\\.$", file)
xdo("windowfocus", window)
PY
fi
if [[ -n $gestures ]]; then
    # Each gesture line as the pointer and keys of a person, at the pixel's centre on the canvas.
    read -r left top < origin.txt
    /usr/bin/python3 - "$gestures" "$window" "$left" "$top" <<'PY' || exit 1
import os, re, subprocess, sys, time
from PIL import Image
path, window, left, top = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
buttons = {"L": "1", "M": "2", "R": "3"}
def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True, timeout=10).stdout
def at(text):
    x, y = (int(v) for v in text.split(","))
    return left + x * 8 + 4, top + y * 8 + 4
def fail(number, text):
    print(f"{path}:{number}: {text}")
    sys.exit(1)
sys.path.insert(0, os.environ["XWINDOWS"])
import xwindows
def dialog(name, number):
    found = xwindows.shown(name)
    if found is None:
        fail(number, f"no window {name}")
    return found
def closed(name, number):
    if not xwindows.gone(name):
        fail(number, f"{name} stays open")
def picture(words, number):
    # Image Insertion opens with the file dialog of its Load Image, which takes the typed name (in
    # the folder it opens in, the editor's); back on Load Image, Tab x 3 is the angle knob, whose
    # Left key turns it one step (counter-clockwise, stopping at 90 degrees), Tab x 3 the Pick
    # box; the pick is a click on the result's pixel in the preview, found in a grab of the
    # dialog; Shift+Tab x 2 is the transparent colour's button; Enter is OK.
    file, step, (px, py) = words[1], int(words[2]), (int(v) for v in words[3].split(","))
    if step % 18:
        fail(number, "the preview is searched for quarter turns only")
    box = dialog("^Image Insertion\\.\\.\\.$", number)
    files = dialog("^Open$", number)
    xdo("windowfocus", "--sync", files)
    xdo("type", file)
    xdo("key", "Return")
    closed("^Open$", number)
    xdo("windowfocus", "--sync", box)
    time.sleep(0.2)
    xdo("key", "Tab", "Tab", "Tab")
    for _ in range(step):
        xdo("key", "Left")
    xdo("key", "Tab", "Tab", "Tab", "space")
    turned = Image.open(file).convert("RGB")
    for _ in range(step // 18):
        turned = turned.transpose(Image.Transpose.ROTATE_90)
    p, (w, h) = turned.load(), turned.size
    for _ in range(10):  # until the preview shows the last turn
        time.sleep(0.3)
        subprocess.run(["import", "-window", box, "insertion.png"], check=True)
        shot = Image.open("insertion.png").convert("RGB")
        s, (sw, sh) = shot.load(), shot.size
        where = next(((x, y) for y in range(sh - h + 1) for x in range(sw - w + 1)
                      if all(s[x + i, y + j] == p[i, j] for j in range(h) for i in range(w))), None)
        if where:
            break
    else:
        fail(number, "the preview does not show the turned picture (insertion.png)")
    xdo("mousemove", "--window", box, str(where[0] + px), str(where[1] + py), "click", "1")
    time.sleep(0.2)
    xdo("key", "shift+Tab", "shift+Tab", "space")
    time.sleep(0.2)
    xdo("key", "Return")
    closed("^Image Insertion\\.\\.\\.$", number)
def text(words, number):
    # Text Insertion opens with its font dialog, whose Escape keeps the tool's font and colour;
    # then the text box has the focus; the word typed, Shift+Tab x 3 is the angle knob, where
    # Page Up turns it by a degree counter-clockwise; Enter is OK.
    angle, typed = int(words[1]), words[2]
    if angle % 10:
        fail(number, "the knob is turned in whole degrees")
    box = dialog("^Text Insertion$", number)
    fonts = dialog("^Select Font$", number)
    xdo("windowfocus", "--sync", fonts)
    xdo("key", "Escape")
    closed("^Select Font$", number)
    xdo("windowfocus", "--sync", box)
    time.sleep(0.2)
    xdo("type", typed)
    xdo("key", "shift+Tab", "shift+Tab", "shift+Tab")
    for _ in range(angle // 10):
        xdo("key", "Prior")
    time.sleep(0.2)
    xdo("key", "Return")
    closed("^Text Insertion$", number)
lines = [(n, l.split()) for n, l in enumerate(open(path), 1) if l.split() and not l.startswith("#")]
drag = []  # a press with its move and release, sent at once: the Airbrush adds dabs as time goes
answers = None  # what the dialog the next press opens is told
for number, words in lines:
    verb = words[0]
    if drag or verb == "press":
        where = at(words[-1] if verb == "move" else words[2])
        drag += ["mousemove", "--window", window, str(where[0]), str(where[1])]
        if verb != "move":
            drag += ["mousedown" if verb == "press" else "mouseup", buttons[words[1]]]
        if verb == "release":
            xdo(*drag)
            drag = []
            if answers:
                (picture if answers[1][0] == "picture" else text)(answers[1], answers[0])
                answers = None
                # No window manager gives the editor its focus back.
                xdo("windowfocus", window)
                time.sleep(0.12)
        continue
    if verb in ("picture", "text"):
        answers = (number, words)
        continue
    if verb == "move":
        x, y = at(words[1])
        xdo("mousemove", "--window", window, str(x), str(y))
    elif verb == "hit":
        xdo("key", words[1])
    elif verb == "warped-to":
        time.sleep(0.3)
        x, y = (int(v) for v in words[1].split(","))
        geometry = dict(l.split("=") for l in xdo("getwindowgeometry", "--shell", window).split())
        mouse = dict(l.split("=") for l in xdo("getmouselocation", "--shell").split())
        want = (int(geometry["X"]) + left + x * 8, int(geometry["Y"]) + top + y * 8)
        got = (int(mouse["X"]), int(mouse["Y"]))
        if got != want:
            print(f"{path}:{number}: the pointer is at {got}, not on the pixel's corner {want}")
            sys.exit(1)
    elif verb == "resize":
        width, height = words[1].split("x")
        xdo("key", "alt+i")
        time.sleep(0.3)
        xdo("key", "s")
        dialog = subprocess.run(["timeout", "10", "xdotool", "search", "--sync", "--name", "^Resize Image$"],
                                capture_output=True, text=True).stdout.split()
        if not dialog:
            print(f"{path}:{number}: no Resize Image dialog")
            sys.exit(1)
        time.sleep(0.3)
        xdo("key", "ctrl+a")
        xdo("type", width)
        xdo("key", "Tab")
        xdo("key", "ctrl+a")
        xdo("type", height)
        xdo("key", "Return")
        for _ in range(100):
            if subprocess.run(["xdotool", "search", "--name", "^Resize Image$"], capture_output=True).returncode:
                break
            time.sleep(0.1)
        else:
            print(f"{path}:{number}: the Resize Image dialog stays open")
            sys.exit(1)
        # No window manager gives the editor its focus back.
        xdo("windowfocus", window)
    else:
        print(f"{path}:{number}: no such gesture: {' '.join(words)}")
        sys.exit(1)
    # One event at a time: the editor takes each before the next comes.
    time.sleep(0.12)
PY
    xdotool key ctrl+s
    for _ in $(seq 1200); do (( $(grep -c '^saved 7$' notices.txt) >= 2 )) && break; sleep 0.05; done
    (( $(grep -c '^saved 7$' notices.txt) >= 2 )) || { echo "no notice of the last save: $(cat notices.txt)"; exit 1; }
    cp image.bmp edited.bmp
    [[ $(identify -format '%wx%h' edited.bmp) == "$(sed -n 's/^resize //p' "$gestures" | tail -1)" ]] ||
        { echo "the edited image's size: $(identify -format '%wx%h' edited.bmp)"; exit 1; }
fi
# From the menus: Image > Mirror, then Edit > Select All and Edit > Delete, each kept with Ctrl+S.
saves() { grep -c '^saved 7$' notices.txt || true; }
# A menu of the editor's open: a shown window of its other than the frame.
menu_open() { [[ -n $(xdotool search --onlyvisible --class pixedit 2>/dev/null | grep -vx "$window") ]]; }
# MENU-KEY ITEM-KEY: the item chosen once its menu shows, and gone before the next key.
menu_item() {
    xdotool key "alt+$1"
    await_for 60 menu_open || { echo "the menu alt+$1 did not open"; exit 1; }
    xdotool key "$2"
    await_for 60 eval '! menu_open' || { echo "the menu alt+$1 stayed open after $2"; exit 1; }
}
menu_then_save() {  # MENU-KEY ITEM-KEY
    local before
    before=$(saves)
    menu_item "$1" "$2"
    xdotool key ctrl+s
    await_for 60 eval '(( $(saves) > before ))' ||
        { echo "no save notice after the menu keys alt+$1 $2"; exit 1; }
}
cp image.bmp unmirrored.bmp
menu_then_save i m
convert unmirrored.bmp -flop mirrored.png
same=$(compare -metric AE mirrored.png image.bmp null: 2>&1 || true)
[[ $same == 0 ]] || { echo "Image > Mirror then Ctrl+S saved no mirror: $same pixels differ"; exit 1; }
menu_item e l
menu_then_save e d
convert -size "$(identify -format '%wx%h' image.bmp)" xc:white cleared.png
same=$(compare -metric AE cleared.png image.bmp null: 2>&1 || true)
[[ $same == 0 ]] || { echo "Edit > Select All, Delete left $same pixels"; exit 1; }
menu_item f c
for _ in $(seq 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && {
    echo "still running after File > Close (the screen in $work/closing.png)"
    import -window root closing.png || true
    kill "$pid"
    exit 1
}
wait "$pid" || { echo "exit status $?"; exit 1; }
