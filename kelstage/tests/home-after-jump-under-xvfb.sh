#!/usr/bin/env bash
# Run under Xvfb by HomeAfterAJump: kelstage opens FILE at SIZE (pictures from about 0.7 s on,
# two seconds each, over a melody) and is driven with xdotool as a person does: Space plays, Right
# jumps JUMPS times, Space pauses when MODE is paused, then Home. Afterwards the video area must
# show the start (BLANK while paused at 0), then the first pictures (FIRST or SECOND) and play must
# go on to the third picture (THIRD); the sound device (SDL's disk driver, which starts its file
# again when play starts again) must then hold the song from its start, as WAV holds it. Every
# picture is known by the colour of a pixel of the video area; every wait is on a condition,
# bounded. Prints what differs and fails.
# Usage: home-after-jump-under-xvfb.sh KELSTAGE FILE SIZE MODE JUMPS BLANK FIRST SECOND THIRD WAV WORK
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/../../testsupport/scripts/xsearch.sh"
# shellcheck source=kelstage/tests/start-kelstage.sh
source "$(dirname "$0")/start-kelstage.sh"
kelstage=$1 file=$2 size=$3 mode=$4 jumps=$5 blank=$6 first=$7 second=$8 third=$9 wav=${10} work=${11}
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/device.raw
start_kelstage "$kelstage" "$file" -d "$size"

# The video area: where the blank first frame stands before play.
where=
for _ in $(seq 100); do
    import -window "$window" "$work/find.png"
    where=$(python3 "$here/find-picture.py" "$work/find.png" "$blank") && break
    sleep 0.1
done
[[ -n $where ]] || fail "no video area showing the start"
read -r x y <<<"$where"
pixel() { convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }
blank=$(pixel "$blank" 5 5) first=$(pixel "$first" 5 5) second=$(pixel "$second" 5 5) third=$(pixel "$third" 5 5)
colour() {
    import -window "$window" "$work/now.png"
    pixel "$work/now.png" $((x + 5)) $((y + 5))
}
# shows SECONDS COLOUR...: waits until the video area shows one of the colours.
last=
shows() {
    local deadline=$((SECONDS + $1))
    shift
    while ((SECONDS < deadline)); do
        last=$(colour)
        for wanted in "$@"; do [[ $last == "$wanted" ]] && return 0; done
        sleep 0.05
    done
    return 1
}

xdotool key space
shows 60 "$first" "$second" || fail "play never showed the first pictures (last $last)"
for _ in $(seq "$jumps"); do xdotool key Right; done
if [[ $mode == paused ]]; then
    xdotool key space
    # Paused: the picture stays as it is.
    sleep 0.5
fi
xdotool key Home
if [[ $mode == paused ]]; then
    shows 60 "$blank" || fail "Home while paused did not show the start (last $last)"
    xdotool key space
fi
shows 60 "$first" "$second" || fail "after Home the first pictures never showed (last $last)"
shows 60 "$third" || fail "after Home play did not go on to the third picture (last $last)"
# The device's file fills at the pace of play, and on a loaded machine the sound may come after
# the picture: it is judged once it holds a second of the song, or after a minute on what it holds.
follows() {
    cp "$work/device.raw" "$work/after-home.raw"
    python3 "$here/follows-wave.py" "$work/after-home.raw" "$wav"
}
await_for 60 follows || follows || fail "the sound after Home is not the song from its start"

xdotool key --window "$window" Escape 2>/dev/null || true
running() { kill -0 "$pid" 2>/dev/null; }
await_for 60 eval '! running' || fail "Esc did not close kelstage"
trap - EXIT
wait "$pid" || fail "exit status $?"
