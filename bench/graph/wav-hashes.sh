#!/usr/bin/env bash
# Renders every example and every Kel file the audio road tests play with `kelgraph wav`
# and checks the SHA-256 of each WAV file against bench/graph/wav-hashes.txt, so that a
# change to the streaming threads that alters a single output sample is seen.
# The road tests write the files they build when KEL_KEEP_FIXTURES names a folder.
# Usage: bench/graph/wav-hashes.sh [--update] [build-dir]   (default build/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
update=no
if [[ ${1:-} == --update ]]; then
    update=yes
    shift
fi
build=$(cd "${1:-$root/build/default}" 2>/dev/null && pwd) || { echo "wav-hashes.sh: no build folder ${1:-$root/build/default}" >&2; exit 1; }
list=$root/bench/graph/wav-hashes.txt
kelgraph=$build/bin/kelgraph
road=$build/bin/kelaudio_road_tests
for program in "$kelgraph" "$road"; do
    [[ -x $program ]] || { echo "wav-hashes.sh: $program missing; build it first" >&2; exit 1; }
done
export KEL_REGISTRY=$build/registry SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen

work=$(mktemp -d "${TMPDIR:-/tmp}/wav-hashes-XXXXXX")
trap 'rm -rf "$work"' EXIT
shopt -s nullglob
mkdir "$work/fixtures"
(cd "$work" && KEL_KEEP_FIXTURES="$work/fixtures" "$road" --gtest_brief=1 >"$work/road.log" 2>&1) ||
    { cat "$work/road.log" >&2; echo "wav-hashes.sh: the road tests failed" >&2; exit 1; }

# One line per input: its name, then the WAV file's hash or kelgraph's exit status.
render() {
    local name=$1 input=$2 status=0
    "$kelgraph" wav "$input" "$work/out.wav" >/dev/null 2>&1 || status=$?
    if ((status == 0)); then
        echo "$name $(sha256sum <"$work/out.wav" | cut -d' ' -f1)"
    else
        echo "$name exit-$status"
    fi
    rm -f "$work/out.wav"
}
{
    for file in "$root"/examples/*.jiv; do render "examples/$(basename "$file")" "$file"; done
    for file in "$work"/fixtures/*.jiv; do render "road/$(basename "$file")" "$file"; done
} | LC_ALL=C sort >"$work/hashes.txt"

if [[ $update == yes ]]; then
    cp "$work/hashes.txt" "$list"
    echo "wav-hashes.sh: wrote $(wc -l <"$list") hashes to $list"
    exit 0
fi
if diff -u "$list" "$work/hashes.txt"; then
    echo "wav-hashes.sh: all $(wc -l <"$list") WAV files match"
else
    echo "wav-hashes.sh: WAV output differs from the stored hashes" >&2
    exit 1
fi
