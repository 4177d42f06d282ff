#!/usr/bin/env python3
"""svgtimeline's begin and end events against Chromium's beginEvent/endEvent log.

For each timing fixture, one headless Chromium start (--dump-dom) seeks a paused copy of the
document forward in 100 ms steps and writes, for every step, which elements began or ended
since the previous one. svgtimeline steps the same document by 100 ms; an event of ours
counts at the first step at or after its time. Chromium fires no repeatEvent on seeks, so
repeats are left to the frame comparison. Exit 77 (skipped) without chromium.

  anim_events.py --svgtimeline PATH [--fixtures DIR]
"""
import argparse
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

from peer_home import peer_env

STEP = 100
END = 5000
FIXTURES = ["syncbase", "restart", "endlist", "setbegin", "minmax", "repeat"]

SCRIPT = """<script>
var s = document.querySelector('svg'), log = [], step = [];
s.pauseAnimations();
var all = document.querySelectorAll('animate,animateColor,animateTransform,animateMotion,set');
all.forEach(function (e, i) {
  var name = e.id || ('element' + i);
  e.addEventListener('beginEvent', function () { step.push(name + ' begin'); });
  e.addEventListener('endEvent', function () { step.push(name + ' end'); });
});
function at(t) {
  s.setCurrentTime(t / 1000);
  setTimeout(function () {
    step.sort().forEach(function (x) { log.push(t + ' ' + x); });
    step = [];
    if (t < %d) at(t + %d); else document.getElementById('log').textContent = 'LOG\\n' + log.join('\\n') + '\\nEND';
  }, 0);
}
at(0);
</script>"""


def ours(svgtimeline, path):
    run = subprocess.run([svgtimeline, path, "--to", str(END), "--step", str(STEP)], capture_output=True,
                         text=True, check=True)
    events = []
    for line in run.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] in ("begin", "end"):
            time = int(parts[0])
            step = -(-time // STEP) * STEP
            events.append("%d %s %s" % (step, parts[2], parts[1]))
    return normalised(events)


def normalised(events):
    # A begin at 0 reaches Chromium's listeners only with its first seeks: begins up to the
    # second step count as at 0 on both sides.
    out = []
    for e in events:
        time, rest = e.split(" ", 1)
        if rest.endswith(" begin") and int(time) <= 2 * STEP:
            time = "0"
        out.append(time + " " + rest)
    return sorted(out, key=lambda e: (int(e.split()[0]), e))


def chromium(path, work):
    text = open(path, encoding="utf-8").read().replace("animateColor", "animate")
    page = os.path.join(work, os.path.basename(path) + ".html")
    with open(page, "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html><html><body>" + text + "<pre id='log'></pre>" + SCRIPT % (END, STEP) +
                "</body></html>")
    run = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                          "--virtual-time-budget=20000", "--dump-dom", "file://" + page], capture_output=True,
                         text=True, timeout=300, env=peer_env(os.path.join(work, "home")))
    match = re.search(r"LOG\n(.*?)\nEND", html.unescape(run.stdout), re.S)
    if match is None:
        return None
    return normalised([line for line in match.group(1).splitlines() if line])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--svgtimeline", required=True)
    parser.add_argument("--fixtures", default=os.path.join(os.path.dirname(__file__), "..", "data", "anim"))
    args = parser.parse_args()
    if shutil.which("chromium") is None:
        print("anim_events: skipped, missing chromium")
        return 77
    failed = 0
    with tempfile.TemporaryDirectory(prefix="anim_events_") as work:
        for name in FIXTURES:
            path = os.path.join(args.fixtures, name + ".svg")
            mine, theirs = ours(args.svgtimeline, path), chromium(path, work)
            if mine != theirs:
                failed += 1
                print("anim_events: %s differs\n  ours:     %s\n  chromium: %s" % (name, mine, theirs))
    print("%d passed, %d failed" % (len(FIXTURES) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
