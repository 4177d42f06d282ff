#!/usr/bin/env python3
"""Generates the text tables of the SVG engine from the Unicode character database.

usage: mkbiditables.py UnicodeData.txt ArabicShaping.txt Blocks.txt out.cpp

- svgBidiRanges: {first, last, class index} over U+0000-U+FFFD for every code point whose
  bidirectional class is not L, merged into ranges; the class indices are those of the
  engine's class-word table (isolate controls, which the engine does not implement, count as ON).
- svgArabicJoiningRanges: {first, last, type} with 1 right-joining, 2 dual-joining (join-causing
  included), 4 transparent, 17 an alef (right-joining with mark 16), 34 the lam (dual-joining
  with mark 32). Code points of categories Mn, Me and Cf that ArabicShaping.txt does not list
  are transparent, as the file's header says.
- svgArabicFormRows: {letter, isolated, final, initial, medial} from the single-letter
  compatibility decompositions in the Arabic Presentation Forms-A and -B blocks.
- svgLamAlefRows: {alef, lam, isolated, final} from the lam-alef ligatures of Forms-B.
"""
import sys

CLASSES = {"L": 0, "R": 1, "AL": 2, "LRE": 3, "RLE": 4, "LRO": 5, "RLO": 6, "PDF": 7, "EN": 8, "ES": 9,
           "ET": 10, "AN": 11, "CS": 12, "NSM": 13, "BN": 14, "B": 15, "S": 16, "WS": 17, "ON": 18,
           "LRI": 18, "RLI": 18, "FSI": 18, "PDI": 18}
LAST = 0xFFFD


def fail(message):
    print(f"mkbiditables: {message}", file=sys.stderr)
    sys.exit(1)


def read_unicode_data(path):
    """code -> (category, bidi class, decomposition), with First/Last ranges expanded (BMP only)."""
    table = {}
    pending = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 15:
                continue
            code = int(fields[0], 16)
            if code > LAST:
                continue
            value = (fields[2], fields[4], fields[5])
            if fields[1].endswith(", First>"):
                pending = code
                continue
            if fields[1].endswith(", Last>") and pending is not None:
                for c in range(pending, code + 1):
                    table[c] = value
                pending = None
                continue
            table[code] = value
    return table


def read_blocks(path):
    blocks = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            span, name = line.split(";")
            first, last = span.split("..")
            blocks[name.strip()] = (int(first, 16), int(last, 16))
    return blocks


def ranges(values):
    """[(first, last, value)] of runs of equal values over sorted codes, skipping None."""
    out = []
    for code in sorted(values):
        v = values[code]
        if out and out[-1][1] == code - 1 and out[-1][2] == v:
            out[-1][1] = code
        else:
            out.append([code, code, v])
    return out


def main():
    if len(sys.argv) != 5:
        fail("usage: mkbiditables.py UnicodeData.txt ArabicShaping.txt Blocks.txt out.cpp")
    data = read_unicode_data(sys.argv[1])
    blocks = read_blocks(sys.argv[3])

    bidi = {}
    for code, (_, klass, _) in data.items():
        if klass not in CLASSES:
            fail(f"unknown bidi class {klass} at U+{code:04X}")
        if CLASSES[klass] != 0:
            bidi[code] = CLASSES[klass]
    bidi_ranges = ranges(bidi)

    joining = {}
    groups = {}
    with open(sys.argv[2], encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            code = int(fields[0], 16)
            if code > LAST:
                continue
            joining[code] = fields[2]
            groups[code] = fields[3]
    types = {}
    for code, (category, _, _) in data.items():
        if code not in joining and category in ("Mn", "Me", "Cf"):
            types[code] = 4
    for code, kind in joining.items():
        value = {"R": 1, "D": 2, "C": 2, "T": 4}.get(kind, 0)
        if value == 0:
            continue
        if groups[code] == "ALEF" and kind == "R":
            value = 17
        if groups[code] == "LAM" and kind == "D" and code == 0x0644:
            value = 34
        types[code] = value
    joining_ranges = ranges(types)

    forms_a = blocks.get("Arabic Presentation Forms-A")
    forms_b = blocks.get("Arabic Presentation Forms-B")
    if forms_a is None or forms_b is None:
        fail("Blocks.txt lacks the Arabic presentation form blocks")
    columns = {"<isolated>": 0, "<final>": 1, "<initial>": 2, "<medial>": 3}
    forms = {}
    lam_alef = {}
    for code, (_, _, decomposition) in sorted(data.items()):
        inside_a = forms_a[0] <= code <= forms_a[1]
        inside_b = forms_b[0] <= code <= forms_b[1]
        if not (inside_a or inside_b) or not decomposition:
            continue
        parts = decomposition.split()
        if parts[0] not in columns:
            continue
        letters = [int(p, 16) for p in parts[1:]]
        if len(letters) == 1:
            row = forms.setdefault(letters[0], [0, 0, 0, 0])
            # The first form met wins (Forms-A comes before Forms-B).
            if row[columns[parts[0]]] == 0:
                row[columns[parts[0]]] = code
        elif (inside_b and len(letters) == 2 and letters[0] == 0x0644 and groups.get(letters[1]) == "ALEF"
              and parts[0] in ("<isolated>", "<final>")):
            lam_alef.setdefault(letters[1], [0, 0])[0 if parts[0] == "<isolated>" else 1] = code
    if forms.get(0x0628) != [0xFE8F, 0xFE90, 0xFE91, 0xFE92]:
        fail("the forms of U+0628 are not FE8F FE90 FE91 FE92")
    if lam_alef.get(0x0627) != [0xFEFB, 0xFEFC]:
        fail("the lam-alef ligature of U+0627 is not FEFB FEFC")

    with open(sys.argv[4], "w", encoding="ascii") as out:
        out.write("// Generated by svg/tools/mkbiditables.py from the Unicode character database; do not edit.\n")
        out.write('#include "SvgBidi.h"\n\nnamespace kel::svg {\n\n')

        def table(name, rows, width):
            out.write(f"const std::uint16_t {name}[][{width}] = {{\n")
            for row in rows:
                out.write("    {" + ", ".join(f"0x{v:04X}" for v in row) + "},\n")
            out.write("};\n")
            out.write(f"const std::uint32_t {name}Count = {len(rows)};\n\n")

        table("svgBidiRanges", bidi_ranges, 3)
        table("svgArabicJoiningRanges", joining_ranges, 3)
        table("svgArabicFormRows", [[code] + forms[code] for code in sorted(forms)], 5)
        table("svgLamAlefRows", [[alef, 0x0644] + lam_alef[alef] for alef in sorted(lam_alef)], 4)
        out.write("}  // namespace kel::svg\n")


if __name__ == "__main__":
    main()
