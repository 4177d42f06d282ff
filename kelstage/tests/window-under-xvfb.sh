#!/usr/bin/env bash
# Run under Xvfb by WindowUnderX: kelstage on FILE is found by its caption, F11 makes its
# window the screen's size and Esc brings the size back, a second Esc closes it and the
# program ends with 0 within LIMIT ms (2000 by default). Prints what differs and fails.
# Usage: window-under-xvfb.sh KELSTAGE FILE [LIMIT]
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/../../testsupport/scripts/xsearch.sh"
kelstage=$1
file=$2
limit=${3:-2000}
export QT_QPA_PLATFORM=xcb
"$kelstage" -f "$file" &
pid=$!
window=$(xsearch 60 --onlyvisible --name "^Kelstage - ${file##*/}\$" | head -1) ||
    { echo "no window captioned Kelstage - ${file##*/}"; exit 1; }
size() { xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
screen=$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
before=$(size)
xdotool windowfocus --sync "$window" key --window "$window" F11
await_for 60 eval '[[ $(size) == "$screen" ]]' || true
[[ $(size) == "$screen" ]] || { echo "full screen: $(size), screen $screen"; exit 1; }
xdotool key --window "$window" Escape
await_for 60 eval '[[ $(size) == "$before" ]]' || true
[[ $(size) == "$before" ]] || { echo "restored: $(size), before $before"; exit 1; }
started=$(date +%s%N)
# The window may be gone before the key's release reaches it.
xdotool key --window "$window" Escape 2>/dev/null || true
wait "$pid" || { echo "exit status $?"; exit 1; }
elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
(( elapsed < limit )) || { echo "closing took $elapsed ms"; exit 1; }
