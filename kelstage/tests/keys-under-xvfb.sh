#!/usr/bin/env bash
# Run under Xvfb by KeysUnderX: kelstage loops FILE at SIZE (examples/pictures.jiv: a checker
# from 0 s, a gradient from 1.5 s, nothing from 3 s) and is driven with xdotool, its window
# grabbed with ImageMagick's import. Space pauses while LATER shows (the window then stays
# the same for longer than any picture lasts); Home shows FIRST, pixel for pixel (both are
# `kelgraph frames` pictures); Ctrl+O brings up the open dialog, and OTHER typed into it with
# Return opens it (the caption names it); Esc closes kelstage, which ends with 0. Every wait
# is on a condition, bounded. Prints what differs and fails.
# Usage: keys-under-xvfb.sh KELSTAGE FILE SIZE FIRST LATER OTHER WORK
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/../../testsupport/scripts/xsearch.sh"
# shellcheck source=kelstage/tests/start-kelstage.sh
source "$(dirname "$0")/start-kelstage.sh"
kelstage=$1 file=$2 size=$3 first=$4 later=$5 other=$6 work=$7
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=xcb
start_kelstage "$kelstage" "$file" -d "$size" -loop 1 -play

grab() { import -window "$window" "$work/$1.png"; }
shows() { python3 "$here/find-picture.py" "$work/$1.png" "$2" >/dev/null; }
# Grabs into NAME until it holds PICTURE, for at most TRIES grabs.
grab_until() {
    local name=$1 picture=$2 tries=$3
    for _ in $(seq "$tries"); do
        grab "$name"
        shows "$name" "$picture" && return 0
        sleep 0.1
    done
    return 1
}
same() { [[ $(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true) == 0 ]]; }

# Space while the second picture shows; a pause that lands on another picture is undone and
# tried again.
paused=no
for _ in 1 2 3 4 5; do
    grab_until playing "$later" 100 || fail "the second picture never showed"
    xdotool key space
    sleep 0.3
    grab paused
    if shows paused "$later"; then
        paused=yes
        break
    fi
    xdotool key space
done
[[ $paused == yes ]] || fail "no pause landed on the second picture"
# Playing, the picture and the time display would change within 1.5 s.
sleep 1.7
grab still
same paused still || fail "the window changed while paused"

# Home: the first picture, still paused.
xdotool key Home
grab_until home "$first" 100 || fail "Home did not show the first picture"
sleep 1.7
grab home-still
same home home-still || fail "the window changed after Home"

# Ctrl+O: the open dialog; the typed path and Return open the other file.
xdotool key ctrl+o
dialog=$(xsearch 60 --name "^Select File\$" | head -1) || fail "no open dialog"
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
opened() { [[ $(xdotool getwindowname "$window") == "Kelstage - ${other##*/}" ]]; }
# Keys typed while the dialog is still coming up can be lost (on a loaded machine the name
# field stayed empty), so each try replaces whatever the field holds. A completion list may
# take a Return; another goes only to a dialog still shown.
for _ in 1 2 3; do
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool key ctrl+a
    xdotool type --delay 10 "$other"
    for _ in 1 2; do
        xdotool key Return
        for _ in $(seq 60); do
            opened && break 3
            viewable "$dialog" || break 3
            sleep 0.05
        done
    done
done
await_for 60 opened || fail "caption after Ctrl+O: $(xdotool getwindowname "$window")"

# Esc closes it.
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Escape 2>/dev/null || true
running() { kill -0 "$pid" 2>/dev/null; }
await_for 60 eval '! running' || fail "Esc did not close kelstage"
trap - EXIT
wait "$pid" || fail "exit status $?"
