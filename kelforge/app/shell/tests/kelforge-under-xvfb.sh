#!/usr/bin/env bash
# Run under Xvfb by KelforgeUnderX: kelforge without arguments shows its splash (the movie's
# size, then grown by the text block of TEXT_HEIGHT pixels) while the main window stays hidden,
# then the main window maximised to the screen; the version dialog is answered with Return, and
# File > Exit ends the program with 0 within LIMIT ms (2000 by default). Grabs of the splash's
# last frame and of the main window go to OUT. With WORKSPACE (a .kfp file): the start has
# registered the workspace type in $XDG_DATA_HOME, so the desktop's `gio open WORKSPACE` starts
# kelforge on it; its window carries the file's name, and File > Exit ends it. With
# DRAG_WORKSPACE in the environment: dragging on the timeline (its block below). Prints what
# differs and fails.
# Usage: kelforge-under-xvfb.sh KELFORGE OUT TEXT_HEIGHT [LIMIT [WORKSPACE]]
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/../../../../testsupport/scripts/xsearch.sh"
kelforge=$1
out=$2
text_height=$3
limit=${4:-2000}
workspace=${5:-}
export QT_QPA_PLATFORM=xcb
movie=240x180
main_title='^KelMix - Kelforge$'

size() { xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
# Waits up to 60 s for a command to succeed.
await() { await_for 60 "$@"; }
size_is() { [[ $(size "$1") == "$2" ]]; }
visible() { xdotool search --onlyvisible --name "$1"; }

"$kelforge" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

splash=$(xsearch 60 --onlyvisible --name '^Kelforge$' | head -1) ||
    { echo "no splash window"; exit 1; }
[[ $(size "$splash") == "$movie" ]] || { echo "splash $(size "$splash"), movie $movie"; exit 1; }
if visible "$main_title" >/dev/null; then echo "main window shown with the splash"; exit 1; fi
grown="${movie%x*}x$(( ${movie#*x} + text_height ))"
await size_is "$splash" "$grown" || { echo "splash after the movie $(size "$splash"), want $grown"; exit 1; }
if visible "$main_title" >/dev/null; then echo "main window shown before the splash ended"; exit 1; fi
import -window "$splash" "$out/splash.png" || { echo "no grab of the splash"; exit 1; }

main=$(xsearch 60 --onlyvisible --name "$main_title" | head -1) ||
    { echo "no main window"; exit 1; }
screen=$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
await size_is "$main" "$screen" || { echo "main window $(size "$main"), screen $screen"; exit 1; }

dialog=$(xsearch 60 --onlyvisible --name '^Select Kel Version\.\.\.$' | head -1) ||
    { echo "no version dialog"; exit 1; }
xdotool windowfocus --sync "$dialog"
xdotool key Return
gone() { ! visible '^Select Kel Version\.\.\.$'; }
await gone || { echo "version dialog still open"; exit 1; }
grep -q '^Kel Major Version=5$' "$XDG_CONFIG_HOME/Norvane/KSR/Kelforge.ini" ||
    { echo "the chosen version was not stored"; exit 1; }
import -window "$main" "$out/main.png" || { echo "no grab of the main window"; exit 1; }

xdotool windowfocus --sync "$main"
xdotool key alt+f
menu_open() { xdotool search --onlyvisible --class kelforge | grep -vx "$main"; }
await menu_open || { echo "the File menu did not open"; exit 1; }
started=$(date +%s%N)
xdotool key x
status=0
wait "$pid" || status=$?
trap - EXIT
(( status == 0 )) || { echo "exit status $status"; exit 1; }
elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
(( elapsed < limit )) || { echo "closing took $elapsed ms"; exit 1; }

[[ -n $workspace ]] || exit 0
type=$(xdg-mime query filetype "$workspace")
[[ ${type%%;*} == application/x-kelforge-workspace ]] || { echo "$workspace has the type $type"; exit 1; }
gio open "$workspace" || { echo "gio open failed"; exit 1; }
opened_title="^$(basename "$workspace") - Kelforge\$"
opened=$(xsearch 60 --onlyvisible --name "$opened_title" | head -1) ||
    { echo "gio open started no kelforge on $workspace"; exit 1; }
if dialog=$(xsearch 5 --onlyvisible --name '^Select Kel Version\.\.\.$' | head -1); then
    xdotool windowfocus --sync "$dialog"
    xdotool key Return
    await gone || { echo "version dialog still open"; exit 1; }
fi
xdotool windowfocus --sync "$opened"
xdotool key alt+f
menu_open() { xdotool search --onlyvisible --class kelforge | grep -vx "$opened"; }
await menu_open || { echo "the File menu did not open"; exit 1; }
xdotool key x
closed() { ! visible "$opened_title"; }
await closed || { echo "kelforge on $workspace did not end"; exit 1; }

# --- Dragging on the timeline, with DRAG_WORKSPACE (an empty workspace), DRAG_WAVE (a wave of
# one second), DRAG_SOURCE (the file manager of the test) and KELFORGE_CLI: kelforge opens the
# workspace; the wave dragged from DRAG_SOURCE onto the empty timeline's ruler, 300 pixels
# from its left edge, is placed at 5000 ms (zoom 0.06 pixels per ms) and saved; pressing on
# its box and moving the pointer 60 pixels in six steps moves the box in the grabs (drag-1.png,
# drag-2.png) by as many pixels as the saved workspace's start moved, about 1000 ms.
[[ -n ${DRAG_WORKSPACE:-} ]] || exit 0
# The grab of a window as rows of RGB bytes, and what the block reads from it.
read -r -d '' inspect <<'PY' || true
import subprocess, sys
def grab(path):
    w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", path]).split())
    return w, h, subprocess.check_output(["convert", path, "-depth", "8", "rgb:-"])
def px(g, x, y):
    i = 3 * (y * g[0] + x)
    return tuple(g[2][i:i + 3])
if sys.argv[1] == "box":  # box PNG R G B: the bounding box of one colour, "x0 y0 x1 y1"
    g = grab(sys.argv[2])
    colour = tuple(map(int, sys.argv[3:6]))
    xs, ys = [], []
    for y in range(g[1]):
        for x in range(g[0]):
            if px(g, x, y) == colour:
                xs.append(x)
                ys.append(y)
    print(min(xs), min(ys), max(xs), max(ys)) if xs else sys.exit(1)
else:  # shift A B X0 X1 Y: the shift of row Y's pixels X0..X1 from A to B that matches best
    a, b = grab(sys.argv[2]), grab(sys.argv[3])
    x0, x1, y = map(int, sys.argv[4:7])
    def misses(d):
        return sum(px(a, x, y) != px(b, x + d, y) for x in range(x0, x1 - 200))
    print(min(range(0, 200), key=misses))
PY
pink='255 200 200'  # the timeline past the content's end
# Waits for a check that grabs the window (a second or so each): up to two minutes.
await_grab() { await_for 120 "$@"; }
"$kelforge" "$DRAG_WORKSPACE" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
drag_title="^$(basename "$DRAG_WORKSPACE") - Kelforge\$"
win=$(xsearch 60 --onlyvisible --name "$drag_title" | head -1) ||
    { echo "no kelforge on $DRAG_WORKSPACE"; exit 1; }
if dialog=$(xsearch 5 --onlyvisible --name '^Select Kel Version\.\.\.$' | head -1); then
    xdotool windowfocus --sync "$dialog"
    xdotool key Return
    await gone || { echo "version dialog still open"; exit 1; }
fi
await size_is "$win" "$screen" || { echo "main window $(size "$win"), screen $screen"; exit 1; }
timeline_shown() { import -window "$win" "$out/drag-0.png" && python3 -c "$inspect" box "$out/drag-0.png" $pink; }
await_grab timeline_shown || { echo "no empty timeline in the window"; exit 1; }
read -r left top right _ < <(python3 -c "$inspect" box "$out/drag-0.png" $pink)
eval "$(xdotool getwindowgeometry --shell "$win")"
drop_x=$(( X + left + 300 ))
drop_y=$(( Y + top + 10 ))

"$DRAG_SOURCE" "$DRAG_WAVE" 940 0 &
source_pid=$!
xsearch 60 --onlyvisible --name '^Kelforge drag source$' >/dev/null ||
    { echo "no drag source window"; exit 1; }
xdotool mousemove --sync 980 20 mousedown 1
for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --sync $(( 980 + (drop_x - 980) * step / 8 )) $(( 20 + (drop_y - 20) * step / 8 ))
    sleep 0.05
done
sleep 0.2
xdotool mouseup 1
# Placed: the content, and so the pink, now ends right of the drop.
content_left() { import -window "$win" "$out/drag-1.png" && python3 -c "$inspect" box "$out/drag-1.png" $pink | awk '{print $1}'; }
placed() { (( $(content_left) > left + 300 )); }
await_grab placed || { echo "the dragged file was not placed on the timeline"; exit 1; }

save_and_print() {
    rm -f "${DRAG_WORKSPACE%.kfp}.jiv"
    xdotool windowfocus --sync "$win"
    xdotool key ctrl+s
    saved() { [[ -e ${DRAG_WORKSPACE%.kfp}.jiv ]]; }
    await saved || { echo "ctrl+s saved nothing"; return 1; }
    "$KELFORGE_CLI" print "$DRAG_WORKSPACE" | awk '/^entry / && / placed 1 / {sub(/.* start /, ""); print $1}'
}
start_1=$(save_and_print) || exit 1
[[ $start_1 =~ ^[0-9]+$ ]] || { echo "the saved workspace places no one entry: $start_1"; exit 1; }
# The pink begins after the red column of the content's end, a pixel or two into the timeline.
(( start_1 >= 4950 && start_1 <= 5050 )) ||
    { echo "dropped 300 pixels right of the timeline's origin, placed at $start_1 ms"; exit 1; }
import -window "$win" "$out/drag-1.png"

# Into the box, 30 pixels right of its start, on the row below the ruler.
press_x=$(( drop_x + 30 ))
press_y=$(( drop_y + 30 ))
xdotool mousemove --sync "$press_x" "$press_y"
sleep 0.1
xdotool mousedown 1
for step in 1 2 3 4 5 6; do
    xdotool mousemove --sync $(( press_x + 10 * step )) "$press_y"
    sleep 0.05
done
xdotool mouseup 1
start_2=$(save_and_print) || exit 1
moved=$(( start_2 - start_1 ))
(( moved >= 900 && moved <= 1100 )) || { echo "60 pixels at zoom 0.06 moved the wave by $moved ms"; exit 1; }
import -window "$win" "$out/drag-2.png"
row_y=$(( press_y - Y ))
shift=$(python3 -c "$inspect" shift "$out/drag-1.png" "$out/drag-2.png" "$left" "$right" "$row_y")
want=$(( (moved * 6 + 50) / 100 ))
(( shift >= want - 1 && shift <= want + 1 )) ||
    { echo "the box moved $shift pixels in the grabs, the model $moved ms ($want pixels)"; exit 1; }

xdotool windowfocus --sync "$win"
xdotool key alt+f
menu_open() { xdotool search --onlyvisible --class kelforge | grep -vx "$win"; }
await menu_open || { echo "the File menu did not open"; exit 1; }
xdotool key x
status=0
wait "$pid" || status=$?
trap - EXIT
(( status == 0 )) || { echo "kelforge on $DRAG_WORKSPACE ended with $status"; exit 1; }
# The source stays 2 s after the drop to hand the data over; 0: the drop was taken as a copy.
dropped=0
wait "$source_pid" || dropped=$?
(( dropped == 0 )) || { echo "the drag source ended with $dropped"; exit 1; }
