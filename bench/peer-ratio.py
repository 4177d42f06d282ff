#!/usr/bin/env python3
"""The bar of a benchmark script against its peer, from hyperfine's JSON exports.

Usage: peer-ratio.py RESULTS.json BAR [RESULTS.json BAR ...]

Each file holds a run named "ours" and one other command, the peer; ours' mean time over the
peer's must be at most BAR. Prints each ratio with the machine's load average and exits 1 when
a bar is missed."""
import json
import sys

missed = False
for name, bar in zip(sys.argv[1::2], sys.argv[2::2]):
    results = {r["command"]: r["mean"] for r in json.load(open(name))["results"]}
    ours = results.pop("ours")
    peer, theirs = next(iter(results.items()))
    ratio = ours / theirs
    print(f"{name}: ours {ours:.3f} s against {peer} {theirs:.3f} s, {ratio:.2f}x (bar {bar}x)")
    missed |= ratio > float(bar)
with open("/proc/loadavg") as load:
    print("load average:", " ".join(load.read().split()[:3]))
sys.exit(1 if missed else 0)
