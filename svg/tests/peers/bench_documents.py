#!/usr/bin/env python3
"""Writes the frame benchmark's documents into one folder: the SVG 1.1 Tiny tests without
their text and the fixed sample of symbolic icons, the same documents the harness compares,
with a list (documents.txt: one name and file a line, tab-separated)."""

import pathlib
import sys

import svg_peers


def main():
    if len(sys.argv) != 2:
        print("usage: bench_documents.py OUT-FOLDER", file=sys.stderr)
        return 1
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    rows = []
    for which in ("tiny", "icons"):
        for name, source, _ in svg_peers.documents(which, svg_peers.HERE / "icons-sample.txt"):
            target = out / (name + ".svg")
            svg_peers.prepare(source, target)
            rows.append(f"{name}\t{target.relative_to(out).as_posix()}")
    # Written last and whole: the build takes the list as the sign that the folder is ready.
    (out / "documents.txt").write_text("\n".join(rows) + "\n")
    print(f"bench_documents: {len(rows)} documents in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
