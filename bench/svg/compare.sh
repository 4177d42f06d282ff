#!/usr/bin/env bash
# Whole frames of the SVG 1.1 Tiny tests (text removed) and 100 symbolic icons at 240x320
# and 640x480, documents parsed beforehand: the engine's player against librsvg in one
# svg_frame_bench run. Each document is drawn by both in turns (the Paired/... runs: one
# frame of each per iteration, timed in the thread's processor time, medians compared), so
# that both meet the same machine load. The bars: at 640x480 no document above 1.2x librsvg,
# and the geometric mean of all per-document ratios at most 1.0x. A document above its bar
# is measured once more with runs four times as long and judged on that retake (the figure
# of a single run on a loaded machine swings by a tenth and more). The script prints every
# document above 1.0x at 640x480 and exits non-zero when a bar is missed.
# When npm is present, resvg (@resvg/resvg-js, pinned with its checksums in
# resvg/package-lock.json) is drawn on the same documents as a second figure.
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

"$bench" --benchmark_filter='^(Paired|Frame/librsvg)/' --benchmark_min_time="$minTime" --benchmark_format=json \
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

python3 - "$bench" "$minTime" "$work/frames.json" "$work/resvg.jsonl" <<'PY'
import json, math, re, subprocess, sys
bench, min_time = sys.argv[1], float(sys.argv[2])
DOCUMENT_BAR, MEAN_BAR, JUDGED_SIZE = 1.2, 1.0, "640x480"


def runs(path):
    return [run for run in json.load(open(path))["benchmarks"] if not run.get("error_occurred")]


def micros(run):
    return run["real_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[run.get("time_unit", "ns")]


paired = {}  # (size, document) -> (player us, librsvg us, ratio)
librsvg = {}  # (size, document) -> us, from the librsvg runs alone
for run in runs(sys.argv[3]):
    if run["name"].startswith("Paired/"):
        _, size, document = run["name"].split("/", 2)
        paired[(size, document)] = (run["player_us"], run["librsvg_us"], run["ratio"])
    else:
        _, _, size, document = run["name"].split("/", 3)
        librsvg[(size, document)] = micros(run)
others = {}  # renderer -> {(size, document): us}
for line in open(sys.argv[4]):
    run = json.loads(line)
    _, renderer, size, document = run["name"].split("/", 3)
    others.setdefault(renderer, {})[(size, document)] = run["us"]
if not librsvg:
    sys.exit("compare.sh: no librsvg runs")
if not paired:
    print("  the engine's runs (Paired/...) are not in this build")
    sys.exit(0)

# Retakes of the documents above the bar, longer, before they are judged.
retaken = []
for key, (_, _, ratio) in sorted(paired.items()):
    size, document = key
    if size != JUDGED_SIZE or ratio <= DOCUMENT_BAR:
        continue
    # The benchmark's filter is an ECMAScript regex: only the dots of a name need escaping.
    pattern = "^Paired/" + re.sub(r"([.+*?()\[\]{}|^$\\])", r"\\\1", f"{size}/{document}") + "$"
    out = subprocess.run([bench, f"--benchmark_filter={pattern}", f"--benchmark_min_time={4 * min_time}",
                          "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
    for run in json.loads(out)["benchmarks"]:
        if not run.get("error_occurred"):
            retaken.append((document, ratio, run["ratio"]))
            paired[key] = (run["player_us"], run["librsvg_us"], run["ratio"])

print(f"{len(paired)} frames drawn by both in turns; geometric mean of the player's time / librsvg's per document:")
verdict = 0
for group in ("tiny/", "icons/", ""):
    for size in ("240x320", "640x480", ""):
        ratios = [r for (s, d), (_, _, r) in paired.items() if d.startswith(group) and s.startswith(size)]
        if not ratios:
            continue
        mean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        worst = max(ratios)
        label = f"{group or 'all '}{size or ' all sizes'}"
        print(f"  player   {label:24} {mean:6.2f}x  worst {worst:5.2f}x  ({len(ratios)} frames)")
        if not group and not size and mean > MEAN_BAR:
            verdict = 1
            print(f"the player is slower than librsvg (geometric mean above {MEAN_BAR}x)", file=sys.stderr)
for renderer, times in sorted(others.items()):
    for size in ("240x320", "640x480", ""):
        ratios = [us / librsvg[key] for key, us in times.items() if key in librsvg and key[0].startswith(size)]
        if ratios:
            mean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
            print(f"  {renderer:8} {'all ' + (size or 'sizes'):24} {mean:6.2f}x  ({len(ratios)} frames)")
if others:
    print("  resvg's figure is not the same work and is shown, not judged: resvg-js draws the document at\n"
          "  its own aspect (a smaller canvas than the frame where they differ) and allocates a new pixmap\n"
          "  for every frame, as its interface offers no way to give it a canvas size or a pixmap to reuse")

slow = sorted(((r, d, p, l) for (s, d), (p, l, r) in paired.items() if s == JUDGED_SIZE and r > 1.0), reverse=True)
if slow:
    print(f"documents above 1.0x at {JUDGED_SIZE} (player and librsvg medians per frame):")
    for ratio, document, player, peer in slow:
        print(f"  {ratio:5.2f}x  {document}  {player:.0f} us against {peer:.0f} us")
for document, first, again in retaken:
    print(f"  retaken: {document} {first:.2f}x, then {again:.2f}x")
over = [d for r, d, _, _ in slow if r > DOCUMENT_BAR]
if over:
    verdict = 1
    print(f"{len(over)} documents above {DOCUMENT_BAR}x librsvg at {JUDGED_SIZE}: {', '.join(over)}", file=sys.stderr)
sys.exit(verdict)
PY
