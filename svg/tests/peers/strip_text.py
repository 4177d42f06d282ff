#!/usr/bin/env python3
"""Copies an SVG document without its text elements (and what they hold).

Text is drawn by a later stage of the engine, so both renderers get the document without
it. The bytes outside the removed elements stay as they are: no parser rewrites the
document. Text elements do not nest, so each one ends at the first closing tag.
"""

import re
import sys

TEXT = re.compile(rb"<text\b[^>]*?/>|<text\b.*?</text\s*>", re.DOTALL)


def strip_text(document: bytes) -> bytes:
    return TEXT.sub(b"", document)


def main():
    if len(sys.argv) != 3:
        print("usage: strip_text.py IN.svg OUT.svg", file=sys.stderr)
        return 1
    with open(sys.argv[1], "rb") as source:
        document = source.read()
    with open(sys.argv[2], "wb") as target:
        target.write(strip_text(document))
    return 0


if __name__ == "__main__":
    sys.exit(main())
