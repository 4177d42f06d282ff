#!/usr/bin/env bash
# Prints the SHA-256 of a fixed set of synthesizer renders, one "hash  name" line each, so that
# a change meant to keep the output can be checked byte for byte: run it before the change into
# a file, then again with --check FILE after it.
#   - kelgraph wav of every example (the tonalis servers behind the synth filter),
#   - synth_playmidi of two songs through every engine library (the engine objects),
#   - synth_render's dense minute and kelfilters_bench_song's Kel song, where the build has them
#     (bench preset).
# Usage: bench/synth/render-hashes.sh [--check FILE] [build-dir]   (default build/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check=
if [[ ${1:-} == --check ]]; then
    check=$(realpath "$2")
    shift 2
fi
build=$(cd "${1:-$root/build/default}" 2>/dev/null && pwd) || { echo "render-hashes.sh: no build folder ${1:-$root/build/default}" >&2; exit 1; }
songs=/usr/share/games/openttd/baseset/openmsx

for program in kelgraph synth_playmidi; do
    [[ -x $build/bin/$program ]] || { echo "render-hashes.sh: $build/bin/$program missing; build it" >&2; exit 1; }
done
[[ -f $build/registry ]] || { echo "render-hashes.sh: $build/registry missing; build the servers" >&2; exit 1; }
[[ -d $songs ]] || { echo "render-hashes.sh: $songs missing; run scripts/setup" >&2; exit 1; }
export KEL_REGISTRY=$build/registry

work=$(mktemp -d "${TMPDIR:-/tmp}/synth-hashes-XXXXXX")
trap 'rm -rf "$work"' EXIT

hash() { printf '%s  %s\n' "$(sha256sum "$work/out.wav" | cut -d' ' -f1)" "$1"; rm -f "$work/out.wav"; }

{
    for example in "$root"/examples/*.jiv; do
        # Examples without sound have nothing to render.
        if "$build/bin/kelgraph" wav "$example" "$work/out.wav" >/dev/null 2>&1; then
            hash "kelgraph $(basename "$example")"
        fi
    done
    for song in slow_neasy_redfarn city_blues_redfarn; do
        for library in orgel41 orgel40 orgel30 orgel22 orgel11; do
            "$build/bin/synth_playmidi" "$build/lib/lib$library.so" "$songs/$song.mid" "$work/out.wav" --tail 1 >/dev/null
            hash "$library $song"
        done
        "$build/bin/synth_playmidi" "$build/lib/liborgel41.so" "$songs/$song.mid" "$work/out.wav" --pool-a --tail 1 >/dev/null
        hash "orgel41 --pool-a $song"
    done
    if [[ -x $build/bin/synth_render ]]; then
        "$build/bin/synth_render" wav "$work/out.wav"
        hash "synth_render dense minute"
    fi
    if [[ -x $build/bin/kelfilters_bench_song ]]; then
        "$build/bin/kelfilters_bench_song" song "$work/song.jiv" "$work/song.csv"
        "$build/bin/kelgraph" wav "$work/song.jiv" "$work/out.wav" >/dev/null
        hash "kelgraph dense song"
    fi
} >"$work/hashes"

if [[ -n $check ]]; then
    diff "$check" "$work/hashes" && echo "render-hashes.sh: $(wc -l <"$work/hashes") renders as before"
else
    cat "$work/hashes"
fi
