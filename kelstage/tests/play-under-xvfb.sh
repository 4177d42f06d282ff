#!/usr/bin/env bash
# Run under Xvfb by ConvertedContent: `kelstage -f FILE -play` over the build's control is found
# by its caption, left to play for SECONDS (3 by default), closed with Esc, and ends with 0.
# Prints what differs and fails.
# Usage: play-under-xvfb.sh KELSTAGE FILE [SECONDS]
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/../../testsupport/scripts/xsearch.sh"
kelstage=$1
file=$2
seconds=${3:-3}
export QT_QPA_PLATFORM=xcb
"$kelstage" -f "$file" -play &
pid=$!
window=$(xsearch 60 --onlyvisible --name "^Kelstage - ${file##*/}\$" | head -1) ||
    { echo "no window captioned Kelstage - ${file##*/}"; kill "$pid" 2>/dev/null; exit 1; }
sleep "$seconds"
kill -0 "$pid" 2>/dev/null || { echo "kelstage ended while playing"; exit 1; }
# The window may be gone before the key's release reaches it.
xdotool windowfocus --sync "$window" key --window "$window" Escape 2>/dev/null || true
wait "$pid" || { echo "exit status $?"; exit 1; }
