#!/usr/bin/env bash
# Whole frames of the SVG 1.1 Tiny tests (text removed) and 100 symbolic icons at 240x320
# and 640x480, documents parsed beforehand: the engine's player against librsvg in one
# svg_frame_bench run, as the geometric mean of the per-document time ratios (the bar: at
# most 1.0x librsvg). When npm is present, resvg (@resvg/resvg-js, pinned with its
# checksums in resvg/package-lock.json) is drawn on the same documents as a second figure.
# Usage: bench/svg/compare.sh [build-dir]   (default build/bench: cmake --preset bench)
#        MIN_TIME=seconds per run (default 0.05)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" 2>/dev/null && pwd) || { echo "compare.sh: no build folder ${1:-$root/build/bench}" >&2; exit 1; }
bench=$build/bin/svg_frame_bench
documents=$build/bench/svg/frame-documents
minTime=${MIN_TIME:-0.05}

[[ -x $bench ]] || { echo "compare.sh: $bench missing; build it: cmake --preset bench && cmake --build --preset bench --target svg_frame_bench" >&2; exit 1; }
[[ -f $documents/documents.txt ]] || { echo "compare.sh: no documents in $documents; rebuild svg_frame_bench" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/svg-frame-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$bench" --benchmark_filter='^Frame/' --benchmark_min_time="$minTime" --benchmark_format=json \
    --benchmark_out="$work/frames.json" --benchmark_out_format=json >/dev/null

: >"$work/resvg.jsonl"
if command -v npm >/dev/null && command -v node >/dev/null; then
    cache=$root/build/cache/resvg
    if [[ ! -f $cache/.installed ]] || ! cmp -s "$here/resvg/package-lock.json" "$cache/package-lock.json"; then
        rm -rf "$cache"
        mkdir -p "$cache"
        cp "$here/resvg/package.json" "$here/resvg/package-lock.json" "$cache/"
        # npm ci installs exactly the locked versions and checks each package's checksum.
        if (cd "$cache" && npm ci --ignore-scripts --no-audit --no-fund --silent); then
            touch "$cache/.installed"
        else
            echo "compare.sh: npm could not install resvg; its figure is left out" >&2
        fi
    fi
    if [[ -f $cache/.installed ]]; then
        cp "$here/resvg/frames.mjs" "$cache/"
        node "$cache/frames.mjs" "$documents" "$minTime" >"$work/resvg.jsonl"
    fi
else
    echo "compare.sh: npm or node missing; resvg left out"
fi

python3 - "$work/frames.json" "$work/resvg.jsonl" <<'PY'
import json, math, sys
times = {}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    if run.get("error_occurred"):
        continue
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[run.get("time_unit", "ns")]
    times[run["name"]] = run["real_time"] * scale
for line in open(sys.argv[2]):
    run = json.loads(line)
    times[run["name"]] = run["us"]
def split(name):
    _, renderer, size, document = name.split("/", 3)
    return renderer, size, document
by = {}
for name, us in times.items():
    renderer, size, document = split(name)
    by.setdefault(renderer, {})[(size, document)] = us
base = by.get("librsvg", {})
if not base:
    sys.exit("compare.sh: no librsvg runs")
print(f"{len(base)} librsvg frames; geometric mean of time / librsvg's time per document and size:")
verdict = 0
for renderer in sorted(by):
    if renderer == "librsvg":
        continue
    for group in ("tiny/", "icons/", ""):
        for size in ("240x320", "640x480", ""):
            pairs = [(us, base[key]) for key, us in by[renderer].items()
                     if key in base and key[1].startswith(group) and key[0].startswith(size)]
            if not pairs:
                continue
            mean = math.exp(sum(math.log(a / b) for a, b in pairs) / len(pairs))
            label = f"{group or 'all '}{size or ' all sizes'}"
            print(f"  {renderer:8} {label:24} {mean:6.2f}x  ({len(pairs)} frames)")
            if renderer == "player" and not group and not size and mean > 1.0:
                verdict = 1
if "resvg" in by:
    print("  resvg's figure is not the same work: resvg-js draws the document at its own aspect (a smaller\n"
          "  canvas than the frame where they differ) and allocates a new pixmap for every frame, as its\n"
          "  interface offers no other way; it is shown, not judged")
if "player" not in by:
    print("  the engine's runs (Frame/player/...) are not in this build")
elif verdict:
    print("the player is slower than librsvg (geometric mean above 1.0x)", file=sys.stderr)
sys.exit(verdict)
PY
