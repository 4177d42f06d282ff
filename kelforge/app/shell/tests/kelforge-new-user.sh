#!/usr/bin/env bash
# Run under Xvfb by KelforgeUnderX: kelforge as a new user meets it, from an empty HOME and XDG
# folders, every wait on a condition and bounded. The first start shows the splash and the
# version dialog (Kel 4.4, offered first, is chosen); a song made with csvmidi goes in with
# Ctrl+M and speech made with espeak-ng with Ctrl+W; Ctrl+S saves song.kfp (with song.jiv);
# File > Exit ends kelforge with 0 without a question. kelforge song.kfp opens it without a
# splash, and File > Export Kel File writes out.jiv, which kelcheck -r passes without an ERROR or
# WARNING line and kelforge-cli export writes byte for byte; kelforge-cli print lists both
# resources. Then a workspace with the song placed (from kelforge-cli build): Simulator > Start starts
# kelstage, a child of kelforge, with the temporary Kel file, and SDL's disk device gets the
# samples kelgraph renders of that file; File > Exit takes kelstage and the temporary file
# along. Last, bad input: a truncated workspace shows a box and leaves an untitled workspace, a
# text file inserted as a wave shows a box (and marks the workspace modified, as every insert
# does: asked to save at the end, the answer is No), and the program still ends with 0. Grabs
# go to OUT.
# Prints what differs and fails.
# Usage: kelforge-new-user.sh BIN OUT (BIN holds kelforge, kelstage, kelcheck, kelgraph and
# kelforge-cli)
set -euo pipefail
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
# Waits up to 10 s for a command to succeed.
await() { for _ in $(seq 500); do "$@" >/dev/null 2>&1 && return 0; sleep 0.02; done; return 1; }
visible() { xdotool search --onlyvisible --name "$1"; }
# A visible window of kelforge other than the main one: a dialog, a box or an open menu.
other_window() { xdotool search --onlyvisible --class kelforge | grep -vx "$main" | tail -1; }
no_other_window() { [[ -z $(xdotool search --onlyvisible --class kelforge | grep -vx "$main") ]]; }
temporary_files() { find "$XDG_RUNTIME_DIR" -name 'kel.*' -type f; }
no_temporary_file() { [[ -z $(temporary_files) ]]; }

# A file dialog: the name typed into its name field, then Return; with a third word, a box is
# expected to follow.
answer_dialog() {
    await other_window || fail "$1: no dialog"
    local dialog
    dialog=$(other_window)
    xdotool windowfocus --sync "$dialog"
    xdotool type --delay 2 "$2"
    xdotool key Return
    [[ $# -gt 2 ]] && return 0
    await no_other_window || fail "$1: the dialog stayed open"
}
# A message box, by its caption, closed with Return.
answer_box() {
    local box
    box=$(timeout 10 xdotool search --sync --onlyvisible --name '^Kelforge$' | head -1) || fail "$1: no box"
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
    if [[ $# -gt 1 ]]; then
        # The failed insert marked the workspace modified, as inserting does: asked to save it,
        # the answer is No.
        local box
        box=$(timeout 10 xdotool search --sync --onlyvisible --name '^Kelforge$' | head -1) ||
            fail "$1: no question"
        xdotool windowfocus --sync "$box"
        xdotool key alt+n
    fi
    ended() { ! kill -0 "$pid" || [[ $(ps -o stat= -p "$pid") == Z* ]]; }
    await ended || fail "$1: kelforge did not end"
    local status=0
    wait "$pid" || status=$?
    (( status == 0 )) || fail "$1: exit status $status"
}
version_dialog() {
    local dialog
    dialog=$(timeout "$1" xdotool search --sync --onlyvisible --name '^Select Kel Version\.\.\.$' | head -1) ||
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
timeout 20 xdotool search --sync --onlyvisible --name '^Kelforge$' >/dev/null || fail "no splash window"
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^KelMix - Kelforge$' | head -1) ||
    fail "no main window"
version_dialog 20
grep -q '^Kel Minor Version=30$' "$XDG_CONFIG_HOME/Norvane/KSR/Kelforge.ini" || fail "Kel 4.4 was not stored"

menu_key ctrl+m
answer_dialog "insert MIDI" "$work/song.mid"
menu_key ctrl+w
answer_dialog "insert wave" "$work/speech.wav"

menu_key ctrl+s
answer_dialog "save" "$work/song.kfp"
saved() { [[ -s $work/song.kfp && -s $work/song.jiv ]]; }
await saved || fail "song.kfp was not written"
import -window "$main" "$out/saved.png" || true
exit_kelforge "first run"

# The workspace again: no splash, and File > Export Kel File.
"$bin/kelforge" "$work/song.kfp" &
pid=$!
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^song\.kfp - Kelforge$' | head -1) ||
    fail "song.kfp did not open"
if visible '^Kelforge$' >/dev/null; then fail "a splash with a file named"; fi
version_dialog 3
import -window "$main" "$out/reopened.png" || true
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

# The simulator, on a workspace whose song is placed (the disk device's file holds one stream
# only: the player opens a device per stream): Simulator > Start (the menu
# after View) starts kelstage with the temporary Kel file; the disk device gets what kelgraph
# renders of the exported file; File > Exit takes kelstage and the temporary file along.
"$bin/kelforge-cli" build "$work/placed.jiv" --version 0530 --workspace "$work/placed.kfp" \
    midi "$work/song.mid" >/dev/null || fail "kelforge-cli build failed"
"$bin/kelforge" "$work/placed.kfp" &
pid=$!
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^placed\.kfp - Kelforge$' | head -1) ||
    fail "placed.kfp did not open"
version_dialog 3
menu_key alt+v
await other_window || fail "the View menu did not open"
xdotool key Right Return
stage_window=$(timeout 20 xdotool search --sync --onlyvisible --class kelstage | head -1) ||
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

# Bad input: a truncated workspace opened with Ctrl+O, a text file as a wave.
head -c 40 "$work/song.kfp" >"$work/cut.kfp"
"$bin/kelforge" &
pid=$!
main=$(timeout 20 xdotool search --sync --onlyvisible --name ' - Kelforge$' | head -1) || fail "no main window"
version_dialog 20
menu_key ctrl+o
answer_dialog "open truncated" "$work/cut.kfp" box
answer_box "truncated"
if visible '^cut\.kfp - Kelforge$' >/dev/null; then fail "the truncated workspace took the window"; fi
menu_key ctrl+w
answer_dialog "insert text as wave" "$work/notes.txt" box
answer_box "text-as-wave"
exit_kelforge "bad input" no
no_temporary_file || fail "left behind: $(temporary_files)"
trap - EXIT
