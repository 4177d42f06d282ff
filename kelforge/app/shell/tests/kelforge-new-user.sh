#!/usr/bin/env bash
# Run under Xvfb by KelforgeUnderX: kelforge as a new user meets it, from an empty HOME and XDG
# folders, every wait on a condition and bounded. The first start shows the splash and the
# version dialog (Kel 4.4, offered first, is chosen); a song made with csvmidi goes in with
# Ctrl+M and speech made with espeak-ng with Ctrl+W, each dragged from the pool onto the
# timeline's ruler (the song at 1 s, the wave at 2 s); the wave is dragged 120 pixels (two
# seconds) to the right, and Ctrl+Z and Ctrl+Y put it back and move it again, each step seen in
# a grab; Ctrl+S saves song.kfp (with song.jiv), nothing selected and the pointer off the
# timeline; File > Exit ends kelforge with 0 without a question. kelforge song.kfp opens it
# without a splash, its timeline as it was saved (the whole timeline of the grabs equal pixel
# for pixel), and File > Export Kel File writes out.jiv, which kelcheck -r passes without an
# ERROR or WARNING line and kelforge-cli export writes byte for byte; kelforge-cli print lists
# both resources, the wave two seconds after its drop. A Kel 4.3 workspace with a 13K wave at
# 6 s opens and saves twice without a question, and its export renders the wave at 6 s (see
# kel43_speech_step). Then a workspace with the song placed
# (from kelforge-cli build): Simulator > Start starts kelstage, a child of kelforge, with the temporary Kel file, and SDL's disk device gets the
# samples kelgraph renders of that file; File > Exit takes kelstage and the temporary file
# along. Then bad input: a truncated workspace shows a box and leaves an untitled workspace, a
# text file inserted as a wave shows a box and leaves the workspace unmodified (File > Exit asks
# nothing), and the program still ends with 0. Last, song.kfp opened again: "Loop N times" of the
# pool's Loops page dragged onto the timeline at 8 s asks its number in "Enter Loop Information"
# (20 refused with a box, 7 taken); Save As under a new name takes that name into the caption,
# and the workspace and the Kel file it writes hold the loop, 7 times at 8 s; the files written
# have the mode the umask leaves. Grabs go to OUT.
# Prints what differs and fails.
# Usage: kelforge-new-user.sh BIN OUT (BIN holds kelforge, kelstage, kelcheck, kelgraph and
# kelforge-cli)
set -euo pipefail
# shellcheck source=/dev/null
source "$(dirname "$0")/../../../../testsupport/scripts/xsearch.sh"
bin=$1
out=$2
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$HOME/run
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIOFILE=$HOME/device.raw
work=$HOME/work
mkdir -p "$work"

fail() {
    echo "$*"
    import -window root "$out/failure.png" 2>/dev/null || true
    exit 1
}
# Waits up to 60 s for a command to succeed.
await() { await_for 60 "$@"; }
visible() { xdotool search --onlyvisible --name "$1"; }
# The visible windows of kelforge. A search that meets a window going away (a closing menu)
# ends with an X error after the windows it found: those count.
windows() { xdotool search --onlyvisible --class kelforge 2>/dev/null || true; }
# A visible window of kelforge other than the main one: a dialog, a box or an open menu.
other_window() { windows | grep -vx "$main" | tail -1 | grep .; }
no_other_window() { [[ -z $(windows | grep -vx "$main") ]]; }
# A visible dialog or box of kelforge: not a menu that is still closing.
dialog_window() {
    local window
    for window in $(windows | grep -vx "$main"); do
        if xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_NET_WM_WINDOW_TYPE_DIALOG'; then
            echo "$window"
            return 0
        fi
    done
    return 1
}
temporary_files() { find "$XDG_RUNTIME_DIR" -name 'kel.*' -type f; }
no_temporary_file() { [[ -z $(temporary_files) ]]; }

# kelforge started on WORKSPACE (a file in the work folder), its main window found by the
# caption that names the file; STEP names the step in a failure.
open_workspace() {
    "$bin/kelforge" "$work/$1" &
    pid=$!
    main=$(xsearch 60 --onlyvisible --name "^${1//./\\.} - Kelforge\$" | head -1) || fail "$2: $1 did not open"
}
# Whether window W is mapped and shown.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# A file dialog: the name typed into its name field, then Return, until the dialog is gone;
# with a third word, a box is expected to follow. The dialog's title is left in dialog_title.
# On a loaded machine the dialog's completion list can come up late and take the Return (a
# second Return then goes to the dialog), and keys typed while the dialog is still coming up
# can be lost (the third try types the name anew, replacing what the field holds): tries of
# this step, each waiting on the dialog.
answer_dialog() {
    await dialog_window || fail "$1: no dialog"
    local dialog try
    dialog=$(dialog_window)
    dialog_title=$(xdotool getwindowname "$dialog")
    for try in 1 2 3; do
        if ((try != 2)); then
            xdotool windowfocus --sync "$dialog" 2>/dev/null || true
            xdotool key ctrl+a
            xdotool type --delay 2 "$2"
        fi
        xdotool key Return
        await_for 30 eval "! viewable $dialog" && break
    done
    if viewable "$dialog"; then
        # What the dialog shows then: its name field, a completion list, a question of its own.
        import -window "$dialog" "$out/$1 - stayed open.png" 2>/dev/null || true
        fail "$1: the dialog stayed open"
    fi
    [[ $# -gt 2 ]] && return 0
    await no_other_window || fail "$1: a window stayed open after the dialog"
}
# A message box, by its caption, closed with Return.
answer_box() {
    local box
    box=$(xsearch 60 --onlyvisible --name '^Kelforge$' | head -1) || fail "$1: no box"
    import -window "$box" "$out/$1.png" || true
    xdotool windowfocus --sync "$box"
    xdotool key Return
    await no_other_window || fail "$1: the box stayed open"
}
menu_key() {
    xdotool windowfocus --sync "$main"
    xdotool key "$@"
}
exit_kelforge() {
    menu_key alt+f
    await other_window || fail "the File menu did not open"
    xdotool key x
    ended() { ! kill -0 "$pid" || [[ $(ps -o stat= -p "$pid") == Z* ]]; }
    await ended || fail "$1: kelforge did not end"
    local status=0
    wait "$pid" || status=$?
    (( status == 0 )) || fail "$1: exit status $status"
}
# Grabs of the main window, and what is read from them: each band of rows holding at least
# MIN pixels of one colour, "x0 y0 x1 y1" per line, in window coordinates.
read -r -d '' inspect <<'PYTHON' || true
import subprocess, sys
path, colour, least = sys.argv[1], bytes(map(int, sys.argv[2:5])), int(sys.argv[5])
w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", path]).split())
data = subprocess.check_output(["convert", path, "-depth", "8", "rgb:-"])
band = None
for y in range(h):
    row = data[3 * w * y:3 * w * (y + 1)]
    xs, i = [], row.find(colour)
    while i >= 0:
        if i % 3 == 0: xs.append(i // 3)
        i = row.find(colour, i + 1)
    if len(xs) >= least:
        if band and band[3] == y - 1: band = [min(band[0], xs[0]), band[1], max(band[2], xs[-1]), y]
        else:
            if band: print(*band)
            band = [xs[0], y, xs[-1], y]
if band: print(*band)
PYTHON
grab() { import -window "$main" "$out/$1.png"; }
bands() { python3 -c "$inspect" "$out/$1.png" $2 "${3:-1}"; }
pink='255 200 200'       # the timeline past the content's end
highlight='48 140 198'   # a selected row of a list
waveform='0 200 255'     # a wave's samples on the timeline
# Waits for a check that grabs the window (a second or so each): up to two minutes.
await_grab() { await_for 120 "$@"; }
# The pool's selected row: the last band of the highlight colour at least 8 rows high.
selected_row() { grab pool && bands pool "$highlight" 50 | awk '$4 - $2 >= 7' | tail -1 | grep .; }
# Drags the pool's selected row (its band left in dragged_row: "x0 y0 x1 y1") onto the
# timeline's ruler at X (window coordinates) and waits until the content's end, where the pink
# begins, has moved right of it. A drag whose press a loaded machine took for a click (nothing
# placed, nothing left open) is made once more, from the same row: the list takes the release of
# such a drag off the row as a click past its rows, which leaves no row selected.
drag_to_ruler() {
    local x0 y0 x1 y1
    await_grab selected_row || fail "$1: no selected row in the pool"
    read -r x0 y0 x1 y1 < <(bands pool "$highlight" 50 | awk '$4 - $2 >= 7' | tail -1)
    dragged_row="$x0 $y0 $x1 $y1"
    drag_from $(( (x0 + x1) / 2 )) $(( (y0 + y1) / 2 )) "$2"
    content_past() { grab "$1" && (( $(bands "$1" "$pink" 20 | awk 'NR == 1 {print $1}') > $2 )); }
    await_grab content_past "$1" "$2" && return 0
    no_other_window || fail "$1: not placed on the timeline, and a window is open"
    drag_from $(( (x0 + x1) / 2 )) $(( (y0 + y1) / 2 )) "$2"
    await_grab content_past "$1" "$2" || fail "$1: not placed on the timeline"
}
# Drags from (X, Y) onto the timeline's ruler at TO, all in window coordinates.
drag_from() {
    xdotool mousemove --sync $(( wx + $1 )) $(( wy + $2 ))
    sleep 0.3
    xdotool mousedown 1
    sleep 0.2
    xdotool mousemove_relative --sync -- 12 0
    sleep 0.2
    xdotool mousemove_relative --sync -- 20 0
    sleep 0.2
    xdotool mousemove --sync $(( wx + $3 )) $(( wy + ruler_y ))
    sleep 0.3
    xdotool mousemove_relative --sync -- 1 0
    sleep 0.3
    xdotool mousemove_relative --sync -- -1 0
    sleep 0.3
    xdotool mouseup 1
}
# The left edge of the wave's samples on the timeline in a new grab NAME.
wave_left() { grab "$1" && bands "$1" "$waveform" | awk 'NR == 1 {print $1}' | grep .; }
wave_at() { [[ $(wave_left "$1") == "$2" ]]; }

version_dialog() {
    local dialog
    dialog=$(xsearch "$1" --onlyvisible --name '^Select Kel Version\.\.\.$' | head -1) ||
        return 0
    xdotool windowfocus --sync "$dialog"
    xdotool key Return
    await no_other_window || fail "version dialog still open"
}

# What a new user brings: a song and a spoken sentence.
printf '%s\n' '0, 0, Header, 0, 1, 480' '1, 0, Start_track' '1, 0, Tempo, 500000' \
    '1, 0, Program_c, 0, 0' '1, 0, Note_on_c, 0, 60, 100' '1, 480, Note_off_c, 0, 60, 0' \
    '1, 480, Note_on_c, 0, 64, 100' '1, 960, Note_off_c, 0, 64, 0' '1, 960, End_track' \
    '0, 0, End_of_file' >"$work/song.csv"
csvmidi "$work/song.csv" "$work/song.mid"
espeak-ng -w "$work/speech.wav" "Hello from the simulator"
echo "not a wave" >"$work/notes.txt"

# First start: the splash, the version dialog (Kel 4.4 is the one offered first).
"$bin/kelforge" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
xsearch 60 --onlyvisible --name '^Kelforge$' >/dev/null || fail "no splash window"
main=$(xsearch 60 --onlyvisible --name '^KelMix - Kelforge$' | head -1) ||
    fail "no main window"
version_dialog 20
grep -q '^Kel Minor Version=30$' "$XDG_CONFIG_HOME/Norvane/KSR/Kelforge.ini" || fail "Kel 4.4 was not stored"

# The empty timeline: its ruler is pink from the origin on (0.06 pixels per ms).
read -r wx wy < <(xdotool getwindowgeometry --shell "$main" | awk -F= '/^X=/ {x = $2} /^Y=/ {y = $2} END {print x, y}')
timeline_shown() { grab empty && bands empty "$pink" 200 | grep .; }
await_grab timeline_shown || fail "no empty timeline in the window"
read -r origin_x ruler_top ruler_right _ < <(bands empty "$pink" 200)
ruler_y=$(( ruler_top + 10 ))

# Each resource goes in and, selected in the pool, is dragged onto the timeline: the song at
# 1 s, the wave at 2 s.
menu_key ctrl+m
answer_dialog "insert MIDI" "$work/song.mid"
[[ $dialog_title == "Insert MIDI/XMF" ]] || fail "the MIDI file dialog is titled \"$dialog_title\""
drag_to_ruler "song-placed" $(( origin_x + 60 ))
menu_key ctrl+w
answer_dialog "insert wave" "$work/speech.wav"
drag_to_ruler "wave-placed" $(( origin_x + 120 ))
# The wave, the one row of its page, is the pool's first row: where every page's rows begin and
# how high each is.
read -r pool_left pool_top pool_right pool_bottom <<<"$dragged_row"
row_height=$(( pool_bottom - pool_top + 1 ))
placed_left=$(wave_left "wave-placed") || fail "no wave on the timeline"
# The wave dragged two seconds to the right: 120 pixels, in steps.
read -r _ wave_top _ wave_bottom < <(bands "wave-placed" "$waveform")
press_x=$(( wx + placed_left + 10 ))
press_y=$(( wy + (wave_top + wave_bottom) / 2 ))
xdotool mousemove --sync "$press_x" "$press_y"
sleep 0.1
xdotool mousedown 1
for step in 1 2 3 4 5 6; do
    xdotool mousemove --sync $(( press_x + 20 * step )) "$press_y"
    sleep 0.05
done
sleep 0.1
xdotool mouseup 1
# Within a pixel: the pointer's 120 pixels are 2000 ms, drawn at the pixel its start rounds to.
moved() { local at; at=$(wave_left "wave-moved") && (( at >= placed_left + 119 && at <= placed_left + 121 )); }
await_grab moved || fail "dragged 120 pixels from $placed_left, the wave is at $(wave_left "wave-moved")"
moved_left=$(wave_left "wave-moved")
# Undo puts it back, redo moves it again.
menu_key ctrl+z
await_grab wave_at "undone" "$placed_left" || fail "after Ctrl+Z the wave is at $(wave_left undone)"
menu_key ctrl+y
await_grab wave_at "redone" "$moved_left" || fail "after Ctrl+Y the wave is at $(wave_left redone)"

# Nothing selected (a click on the wave row left of the wave) and the pointer off the timeline,
# for the grab that the reopened workspace is held against.
xdotool mousemove --sync $(( wx + origin_x + 20 )) "$press_y" click 1
xdotool mousemove --sync $(( wx + ruler_right - 10 )) $(( wy + ruler_top - 60 ))
# The pointer's time line, drawn where the click was, goes when the timeline takes the pointer's
# leaving (a loaded machine may grab before): the grab waits for that too.
no_time_line() {
    ! convert "$out/$1.png" -crop "5x1+$(( origin_x + 18 ))+$(( press_y - wy ))" +repage txt:- | grep -q '#000000'
}
unselected() { grab unselected && [[ -z $(bands unselected '0 0 255' 20) ]] && no_time_line unselected; }
await_grab unselected || fail "the wave stayed selected, or the pointer's time line stayed"

# The timeline's area: the ruler and every track, down to the bottom of the pink's last band (the
# ruler's and each track's lines divide it into one band each).
tracks_bottom=$(bands unselected "$pink" 20 | awk 'END {if (NR >= 3) print $4}')
[[ -n $tracks_bottom ]] || fail "the timeline shows fewer than two tracks"
timeline_area="$(( ruler_right - origin_x + 2 ))x$(( tracks_bottom - ruler_top + 1 ))+$(( origin_x - 1 ))+$ruler_top"
convert "$out/unselected.png" -crop "$timeline_area" +repage "$out/unselected-timeline.png"

menu_key ctrl+s
answer_dialog "save" "$work/song.kfp"
saved() { [[ -s $work/song.kfp && -s $work/song.jiv ]]; }
await saved || fail "song.kfp was not written"
# The grab once the window has drawn again where the file dialog was (a slow build can leave the
# dialog's last picture on the screen for a moment): the timeline as before saving.
saved_drawn() {
    grab saved && convert "$out/saved.png" -crop "$timeline_area" +repage "$out/saved-timeline.png" &&
        [[ $(compare -metric AE "$out/unselected-timeline.png" "$out/saved-timeline.png" null: 2>&1) == 0 ]]
}
await_grab saved_drawn || fail "the timeline was not drawn again after saving ($timeline_area)"
exit_kelforge "first run"

# The workspace again: no splash, and File > Export Kel File.
open_workspace song.kfp "second run"
if visible '^Kelforge$' >/dev/null; then fail "a splash with a file named"; fi
version_dialog 3
# The same places as before closing: the timeline's area of the grabs is the same, pixel for
# pixel.
xdotool mousemove --sync $(( wx + ruler_right - 10 )) $(( wy + ruler_top - 60 ))
same_timeline() {
    grab reopened && convert "$out/reopened.png" -crop "$timeline_area" +repage "$out/reopened-timeline.png" &&
        [[ $(compare -metric AE "$out/saved-timeline.png" "$out/reopened-timeline.png" null: 2>&1) == 0 ]]
}
await_grab same_timeline || fail "the reopened timeline differs from the one saved ($timeline_area)"
menu_key alt+f
await other_window || fail "the File menu did not open"
xdotool key e
answer_dialog "export" "$work/out.jiv"
exit_kelforge "second run"

checked=$("$bin/kelcheck" -r "$work/out.jiv" 2>&1) || fail "kelcheck -r out.jiv: $checked"
if grep -E 'ERROR|WARNING' <<<"$checked"; then fail "kelcheck found faults"; fi
"$bin/kelforge-cli" export "$work/song.kfp" "$work/cli.jiv" >/dev/null || fail "kelforge-cli export failed"
cmp "$work/out.jiv" "$work/cli.jiv" || fail "kelforge-cli export writes other bytes"
printed=$("$bin/kelforge-cli" print "$work/song.kfp") || fail "kelforge-cli print failed"
grep -q '"song.mid"' <<<"$printed" || fail "the song is not in the workspace: $printed"
grep -q '"speech.wav"' <<<"$printed" || fail "the speech is not in the workspace: $printed"
# Dropped at 2 s (within the pixels of the drop) and moved two seconds on.
wave_start=$(awk '/"speech\.wav"/ {for (i = 1; i < NF; ++i) if ($i == "start") print $(i + 1)}' <<<"$printed")
[[ $wave_start =~ ^[0-9]+$ ]] && (( wave_start >= 3950 && wave_start <= 4100 )) ||
    fail "the wave starts at ${wave_start:-nothing}, not two seconds after its drop at 2 s: $printed"

# The simulator, on a workspace whose song is placed (the disk device's file holds one stream
# only: the player opens a device per stream): Simulator > Start (the menu
# after View) starts kelstage with the temporary Kel file; the disk device gets what kelgraph
# renders of the exported file; File > Exit takes kelstage and the temporary file along.
"$bin/kelforge-cli" build "$work/placed.jiv" --version 0530 --workspace "$work/placed.kfp" \
    midi "$work/song.mid" >/dev/null || fail "kelforge-cli build failed"
open_workspace placed.kfp "simulator run"
version_dialog 3
menu_key alt+v
await other_window || fail "the View menu did not open"
xdotool key Right Return
stage_window=$(xsearch 60 --onlyvisible --class kelstage | head -1) ||
    fail "Start showed no simulator"
stage=$(pgrep -P "$pid" -x kelstage) || fail "the simulator is no child of kelforge"
[[ -n $(temporary_files) ]] || fail "no temporary Kel file while the simulator runs"
cp "$(temporary_files)" "$work/simulated.jiv"
# The device writes in real time: play has ended once its file has not grown for a second.
previous=-1
for _ in $(seq 40); do
    size=$(stat -c %s "$SDL_DISKAUDIOFILE" 2>/dev/null || echo 0)
    (( size > 0 && size == previous )) && break
    previous=$size
    sleep 1
done
import -window "$stage_window" "$out/simulator.png" || true
kelgraph_out=$("$bin/kelgraph" wav "$work/simulated.jiv" "$work/placed.wav" 2>&1) || fail "kelgraph: $kelgraph_out"
python3 - "$SDL_DISKAUDIOFILE" "$work/placed.wav" <<'PYTHON' || fail "the simulator did not play the file as kelgraph renders it"
import struct, sys, wave
raw = open(sys.argv[1], "rb").read()
with wave.open(sys.argv[2]) as w:
    channels, expected = w.getnchannels(), w.readframes(w.getnframes())
def frames(data):
    count = len(data) // (2 * channels)
    values = struct.unpack("<%dh" % (count * channels), data[: count * 2 * channels])
    return [values[i * channels:(i + 1) * channels] for i in range(count)]
def trimmed(fs):
    silent = tuple([0] * channels)
    while fs and fs[0] == silent: fs = fs[1:]
    while fs and fs[-1] == silent: fs = fs[:-1]
    return fs
played, rendered = trimmed(frames(raw)), trimmed(frames(expected))
# Frames of silence the device inserted when its queue ran dry are passed over.
e = gaps = 0
for f in played:
    if e < len(rendered) and f == rendered[e]: e += 1
    elif f == tuple([0] * channels): gaps += 1
    else: sys.exit("differs at frame %d of %d" % (e, len(rendered)))
if e < len(rendered) // 2 or gaps * 10 > len(played): sys.exit("%d of %d frames, %d gaps" % (e, len(rendered), gaps))
PYTHON
exit_kelforge "simulator run"
gone_stage() { ! kill -0 "$stage"; }
await gone_stage || fail "kelstage still runs after kelforge ended"
no_temporary_file || fail "left behind: $(temporary_files)"

# A Kel 4.3 workspace, whose waves are 13K speech, with a chirp at 6 s (from kelforge-cli build,
# its Kel file beside it): opened, it asks no version; Ctrl+S saves it and the Kel file beside it
# without a question; File > Export Kel File writes a file that kelgraph renders with the chirp
# at 6 s; opened again, it asks nothing and Ctrl+S saves it again without a question. Each save
# is seen in the files' times, set back to 2000 before it.
kel43_saved() { (( $(stat -c %Y "$work/kel43.kfp") > 946771200 && $(stat -c %Y "$work/kel43.jiv") > 946771200 )); }
kel43_open_and_save() {
    touch -d 2000-01-01 "$work/kel43.kfp" "$work/kel43.jiv"
    open_workspace kel43.kfp "$1"
    if xsearch 3 --onlyvisible --name '^Select Kel Version\.\.\.$' >/dev/null; then
        fail "$1: the opened workspace asked for a version"
    fi
    menu_key ctrl+s
    await kel43_saved || fail "$1: Ctrl+S did not save kel43.kfp and kel43.jiv (a question?)"
    no_other_window || fail "$1: a window stayed open after saving"
    grep -q 'properties version "0520"' <("$bin/kelforge-cli" print "$work/kel43.kfp") ||
        fail "$1: the saved workspace is no longer Kel 4.3"
}
kel43_speech_step() {
    sox -n -r 16000 -c 1 -b 16 "$work/chirp.wav" synth 1.5 sine 300-3000 vol 0.5
    "$bin/kelforge-cli" build "$work/kel43.jiv" --version 0520 --wave-format speech \
        --workspace "$work/kel43.kfp" wave "$work/chirp.wav" at 6000 >/dev/null ||
        fail "kelforge-cli build of kel43 failed"
    kel43_open_and_save "4.3 first run"
    menu_key alt+f
    await other_window || fail "the File menu did not open"
    xdotool key e
    answer_dialog "export 4.3" "$work/kel43-out.jiv"
    exit_kelforge "4.3 first run"
    rendered=$("$bin/kelgraph" wav --split "$work/kel43-split" "$work/kel43-out.jiv" "$work/kel43.wav" 2>&1) ||
        fail "kelgraph of the 4.3 export: $rendered"
    python3 - "$work/kel43-split" <<'PYTHON' || fail "the 13K chirp of the 4.3 export does not start at 6 s"
import os, struct, sys, wave
streams = [os.path.join(sys.argv[1], name) for name in os.listdir(sys.argv[1])]
if len(streams) != 1: sys.exit("streams: %s" % streams)
with wave.open(streams[0]) as w:
    channels, rate, data = w.getnchannels(), w.getframerate(), w.readframes(w.getnframes())
values = struct.unpack("<%dh" % (len(data) // 2), data)
first = next((i // channels for i, v in enumerate(values) if abs(v) > 300), None)
if first is None or abs(first * 1000 / rate - 6000) > 30: sys.exit("the chirp starts at %s ms" % (first and first * 1000 / rate))
PYTHON
    kel43_open_and_save "4.3 second run"
    exit_kelforge "4.3 second run"
}
kel43_speech_step

# Bad input: a truncated workspace opened with Ctrl+O, a text file as a wave.
head -c 40 "$work/song.kfp" >"$work/cut.kfp"
"$bin/kelforge" &
pid=$!
main=$(xsearch 60 --onlyvisible --name ' - Kelforge$' | head -1) || fail "no main window"
version_dialog 20
menu_key ctrl+o
answer_dialog "open truncated" "$work/cut.kfp" box
answer_box "truncated"
if visible '^cut\.kfp - Kelforge$' >/dev/null; then fail "the truncated workspace took the window"; fi
menu_key ctrl+w
answer_dialog "insert text as wave" "$work/notes.txt" box
answer_box "text-as-wave"
# Refused, the file changed nothing: Exit asks no question.
exit_kelforge "bad input"
no_temporary_file || fail "left behind: $(temporary_files)"

# A loop from the pool, asked through its dialog: the pool of an opened workspace shows its last
# page, Loops, whose fourth row is "Loop N times". The row is clicked where the rows of the first
# run lie, seen selected, dragged onto the ruler at 8 s, past the content; the drop asks "Enter
# Loop Information" (the title names the row's kind): 20 is refused with a box and the dialog
# stays, 7 is taken.
loop_row_top=0
loop_row_x() { echo $(( (pool_left + pool_right) / 2 )); }
loop_row_y() { echo $(( loop_row_top + row_height / 2 )); }
# The middle of the row, right of its text, in a new grab: in the highlight's colour (a list
# with the focus draws its selection as a gradient around it).
loop_row_selected() {
    grab pool && convert "$out/pool.png" -crop "100x$(( row_height - 4 ))+$(loop_row_x)+$(( loop_row_top + 2 ))" \
        -format '%[fx:int(255*mean.r+0.5)] %[fx:int(255*mean.g+0.5)] %[fx:int(255*mean.b+0.5)]' info: |
        awk -v want="$highlight" '{split(want, c, " "); for (i = 1; i <= 3; ++i) if ($i < c[i] - 16 || $i > c[i] + 16) exit 1}'
}
select_loop_row() { xdotool mousemove --sync $(( wx + $(loop_row_x) )) $(( wy + $(loop_row_y) )) click 1; }
loop_dialog() { xsearch "$1" --onlyvisible --name '^Enter Loop Information$' | head -1; }
# The dialog's field given TEXT in place of what it holds, then Return.
loop_answer() {
    xdotool windowfocus --sync "$loop" 2>/dev/null || true
    xdotool key ctrl+a
    xdotool type --delay 2 "$1"
    xdotool key Return
}
# A window of kelforge over the dialog: its refusal.
refusal_box() { windows | grep -vx -e "$main" -e "$loop" | tail -1 | grep .; }
loop_step() {
    loop_row_top=$(( pool_top + 3 * row_height ))
    select_loop_row
    if ! await_grab loop_row_selected; then
        select_loop_row
        await_grab loop_row_selected || fail "loop: \"Loop N times\" is not selected in the pool"
    fi
    drag_from "$(loop_row_x)" "$(loop_row_y)" $(( origin_x + 480 ))
    if ! loop=$(loop_dialog 60); then
        no_other_window || fail "loop: no loop dialog, and a window is open"
        drag_from "$(loop_row_x)" "$(loop_row_y)" $(( origin_x + 480 ))
        loop=$(loop_dialog 60) || fail "loop: the drop asked for no number of loops"
    fi
    loop_answer 20
    await refusal_box || fail "loop: 20 was taken without a box"
    local box
    box=$(refusal_box)
    import -window "$box" "$out/loop-refused.png" || true
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key Return
    await eval "! viewable $box" || fail "loop: the refusal's box stayed open"
    viewable "$loop" || fail "loop: the dialog closed with its refusal"
    loop_answer 7
    await eval "! viewable $loop" || fail "loop: 7 did not close the dialog"
    await no_other_window || fail "loop: a window stayed open after the dialog"
}
# The loop as dropped and answered, in a listing of kelforge-cli (print or import): one Loops
# entry, placed at 8 s within the pixels of the drop, 7 times.
loop_as_chosen() {
    awk '/^entry [0-9]+ Loops / {
             ++loops
             for (i = 1; i < NF; ++i) if ($i == "start") start = $(i + 1)
             placed = / placed 1 /
             getline
             found = placed && $0 == "  data loop 7" && start >= 7950 && start <= 8050
         }
         END {exit !(loops == 1 && found)}' <<<"$1"
}

# Save As: the caption follows the workspace's new name; the files are documents of the user's,
# with the mode the umask leaves.
open_workspace song.kfp "save as run"
version_dialog 3
loop_step
menu_key alt+f
await other_window || fail "the File menu did not open"
xdotool key a
answer_dialog "save as" "$work/renamed.kfp"
renamed() { [[ -s $work/renamed.kfp && -s $work/renamed.jiv ]]; }
await renamed || fail "Save As wrote no renamed.kfp"
renamed_caption() { xdotool getwindowname "$main" | grep -qx 'renamed\.kfp - Kelforge'; }
await renamed_caption || fail "after Save As the caption reads \"$(xdotool getwindowname "$main")\""
grab "renamed"
exit_kelforge "save as run"
printed=$("$bin/kelforge-cli" print "$work/renamed.kfp") || fail "kelforge-cli print renamed.kfp failed"
loop_as_chosen "$printed" || fail "the workspace holds no loop of 7 at 8 s: $printed"
printed=$("$bin/kelforge-cli" import "$work/renamed.jiv" 2>&1) || fail "kelforge-cli import renamed.jiv failed"
loop_as_chosen "$printed" || fail "the Kel file holds no loop of 7 at 8 s: $printed"
document_mode=$(printf '%o' $(( 0666 & ~$(umask) )))
for file in song.kfp song.jiv out.jiv renamed.kfp renamed.jiv; do
    [[ $(stat -c %a "$work/$file") == "$document_mode" ]] ||
        fail "$file has mode $(stat -c %a "$work/$file"), not $document_mode"
done
trap - EXIT
