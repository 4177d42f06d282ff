# Sourced by the kelforge comparison scripts: checks Debian's python with python3-mido and writes
# the seeded benchmark songs of 1, 10 and 100 minutes (10,000 events a minute) into a fresh
# folder $work, removed at exit. Expects $root and $script (the caller's name for messages).
python=/usr/bin/python3
$python -c "import mido" 2>/dev/null || { echo "$script: python3-mido missing; run scripts/setup" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/$script-XXXXXX")
trap 'rm -rf "$work"' EXIT
for minutes in 1 10 100; do
    $python "$root/bench/kelforge/make_smf.py" $((minutes * 10000)) $minutes 59 "$work/song-$minutes.mid"
done
