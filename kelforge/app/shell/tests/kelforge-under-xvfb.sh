#!/usr/bin/env bash
# Run under Xvfb by KelforgeUnderX: kelforge without arguments shows its splash (the movie's
# size, then grown by the text block of TEXT_HEIGHT pixels) while the main window stays hidden,
# then the main window maximised to the screen; the version dialog is answered with Return, and
# File > Exit ends the program with 0 within LIMIT ms (2000 by default). Grabs of the splash's
# last frame and of the main window go to OUT. With WORKSPACE (a .kfp file): the start has
# registered the workspace type in $XDG_DATA_HOME, so the desktop's `gio open WORKSPACE` starts
# kelforge on it; its window carries the file's name, and File > Exit ends it. Prints what
# differs and fails.
# Usage: kelforge-under-xvfb.sh KELFORGE OUT TEXT_HEIGHT [LIMIT [WORKSPACE]]
set -euo pipefail
kelforge=$1
out=$2
text_height=$3
limit=${4:-2000}
workspace=${5:-}
export QT_QPA_PLATFORM=xcb
movie=240x180
main_title='^KelMix - Kelforge$'

size() { xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
# Waits up to 10 s for a command to succeed.
await() { for _ in $(seq 500); do "$@" >/dev/null 2>&1 && return 0; sleep 0.02; done; return 1; }
size_is() { [[ $(size "$1") == "$2" ]]; }
visible() { xdotool search --onlyvisible --name "$1"; }

"$kelforge" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

splash=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kelforge$' | head -1) ||
    { echo "no splash window"; exit 1; }
[[ $(size "$splash") == "$movie" ]] || { echo "splash $(size "$splash"), movie $movie"; exit 1; }
if visible "$main_title" >/dev/null; then echo "main window shown with the splash"; exit 1; fi
grown="${movie%x*}x$(( ${movie#*x} + text_height ))"
await size_is "$splash" "$grown" || { echo "splash after the movie $(size "$splash"), want $grown"; exit 1; }
if visible "$main_title" >/dev/null; then echo "main window shown before the splash ended"; exit 1; fi
import -window "$splash" "$out/splash.png" || { echo "no grab of the splash"; exit 1; }

main=$(timeout 20 xdotool search --sync --onlyvisible --name "$main_title" | head -1) ||
    { echo "no main window"; exit 1; }
screen=$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
await size_is "$main" "$screen" || { echo "main window $(size "$main"), screen $screen"; exit 1; }

dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Select Kel Version\.\.\.$' | head -1) ||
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
opened=$(timeout 20 xdotool search --sync --onlyvisible --name "$opened_title" | head -1) ||
    { echo "gio open started no kelforge on $workspace"; exit 1; }
if dialog=$(timeout 5 xdotool search --sync --onlyvisible --name '^Select Kel Version\.\.\.$' | head -1); then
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
