#!/usr/bin/env bash
# A workspace holding 30 minutes of 32 kHz ADPCM waves (ten of three minutes, made by the
# audio maker) converted to Kel 3.1, which resamples them to 16 kHz, against sox doing each
# wave's "-r 16000 -e ima-adpcm" from the same exported WAV files, in one run (hyperfine,
# medians). The conversion must take at most sox's time (1x).
# Usage: bench/kelforge/convert-compare.sh [build-dir]   (default build/bench; builds nothing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
script=convert-compare.sh
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "$script: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
convert=$build/bin/kelforge_convert_version
[[ -x $convert ]] || { echo "$script: $convert missing; build it with -DKEL_BUILD_BENCH=ON" >&2; exit 1; }
for tool in hyperfine sox python3; do
    command -v $tool >/dev/null || { echo "$script: $tool missing; run scripts/setup" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/$script-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/ours" "$work/sox"

"$convert" make "$work/in" 10 180
waves=$(ls "$work"/in/wave-*.wav)
# shellcheck disable=SC2086
"$convert" convert "$work/ours" $waves
cat > "$work/sox.sh" <<SH
for f in $work/in/wave-*.wav; do sox "\$f" -r 16000 -e ima-adpcm "$work/sox/\$(basename "\$f")"; done
SH

hyperfine --warmup 1 --runs 7 --style basic --export-json "$work/times.json" \
    -n conversion "$convert convert $work/ours $(echo $waves)" \
    -n sox "bash $work/sox.sh" >/dev/null

python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
for name, median in results.items():
    print("%-11s median %7.1f ms" % (name, median * 1e3))
ratio = results["conversion"] / results["sox"]
ok = ratio <= 1.0
print(("ok   " if ok else "FAIL ") + "30 minutes of 32 kHz ADPCM to Kel 3.1: %.2f x sox (at most 1x)" % ratio)
sys.exit(0 if ok else 1)
PY
