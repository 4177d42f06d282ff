#!/usr/bin/env bash
# Run under Xvfb by KelforgeUnderX: kelforge without arguments shows its splash (the movie's
# size, then grown by the text block of TEXT_HEIGHT pixels) while the main window stays hidden,
# then the main window maximised to the screen; the version dialog is answered with Return, and
# File > Exit ends the program with 0 within LIMIT ms (2000 by default). Grabs of the splash's
# last frame and of the main window go to OUT. Prints what differs and fails.
# Usage: kelforge-under-xvfb.sh KELFORGE OUT TEXT_HEIGHT [LIMIT]
set -euo pipefail
kelforge=$1
out=$2
text_height=$3
limit=${4:-2000}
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
