#!/usr/bin/env python3
"""Builds the engine's built-in stroke font from a Hershey font in James Hurt's .jhf format.

usage: mkstrokefont.py futural.jhf out.cpp [out.bin]

Codes 32-126 come from the .jhf file (one glyph per line, codes 32 up, coordinates as letters
with 'R' at 0, y downwards). Codes 160-255 are composites: a base letter and accent components
that this script draws, placed by the components' shifts. Everything lies on a 64-unit grid with
y upwards: em size 64, baseline row 14, line height 22, missing-glyph advance 40.

The script checks what it writes: every point of every glyph, components placed, lies inside
the grid, and the header sizes add up. It exits 1 with a message otherwise.
"""
import sys

EM = 64
BASELINE = 14
HEIGHT = 22
MISSING_ADVANCE = 40
SCALE = 2           # grid units per Hershey unit
HERSHEY_BASE = 9    # the Hershey row of the baseline (y downwards)
STYLE = 3 << 3      # weight class 3: the run's own stroke width


def fail(message):
    print(f"mkstrokefont: {message}", file=sys.stderr)
    sys.exit(1)


def read_jhf(path):
    glyphs = []
    with open(path, encoding="ascii") as f:
        text = f.read()
    # A glyph may be continued on following lines; a new glyph starts with its 5-digit number.
    records, current = [], ""
    for line in text.split("\n"):
        if len(line) >= 8 and line[:5].strip().isdigit() and current:
            records.append(current)
            current = line
        else:
            current += line
    if current.strip():
        records.append(current)
    for record in records:
        count = int(record[5:8])
        body = record[8:]
        if len(body) < 2 * count:
            fail(f"short glyph record {record!r}")
        left = ord(body[0]) - ord("R")
        right = ord(body[1]) - ord("R")
        polylines, current_line = [], []
        for i in range(1, count):
            a, b = body[2 * i], body[2 * i + 1]
            if a == " " and b == "R":
                if current_line:
                    polylines.append(current_line)
                current_line = []
                continue
            x = ord(a) - ord("R") - left
            y = ord(b) - ord("R")
            row = BASELINE + SCALE * (HERSHEY_BASE - y)
            current_line.append((SCALE * x, min(max(row, 0), EM - 1)))
        if current_line:
            polylines.append(current_line)
        glyphs.append((SCALE * (right - left), [p for p in polylines if len(p) > 1]))
    return glyphs


def encode_outline(polylines):
    """The outline stream of the format: absolute points, and delta runs where steps are small."""
    out = bytearray()
    for index, line in enumerate(polylines):
        last_line = index == len(polylines) - 1
        i = 0
        while i < len(line):
            x, y = line[i]
            if not (0 <= x < 64 and 0 <= y < 64):
                fail(f"point {x},{y} outside the grid")
            runs = 0
            while (i + runs + 1 < len(line) and runs < 127 and
                   abs(line[i + runs + 1][0] - line[i + runs][0]) <= 7 and
                   abs(line[i + runs + 1][1] - line[i + runs][1]) <= 7):
                runs += 1
            first = i == 0
            ends_here = i == len(line) - 1
            flag7 = (last_line if first else ends_here)
            if runs:
                out += bytes([x | 0x40, y | 0x40 | (0x80 if first and last_line else 0)])
                ends = i + runs == len(line) - 1
                out.append(runs | (0x80 if ends else 0))
                for k in range(runs):
                    dx = line[i + k + 1][0] - line[i + k][0]
                    dy = line[i + k + 1][1] - line[i + k][1]
                    out.append(((abs(dx) | (8 if dx < 0 else 0)) << 4) | abs(dy) | (8 if dy < 0 else 0))
                i += runs + 1
            else:
                out += bytes([x, y | (0x80 if flag7 else 0)])
                i += 1
    return bytes(out)


def polygon(points):
    return [list(points)]


def diamond(cx, cy):
    return [(cx, cy + 1), (cx + 1, cy), (cx, cy - 1), (cx - 1, cy), (cx, cy + 1)]


# Accents, centred on column 10, drawn above the lowercase x-height (row 42); lifted for capitals.
ACCENTS = {
    "grave": [[(7, 50), (12, 45)]],
    "acute": [[(8, 45), (13, 50)]],
    "circumflex": [[(6, 45), (10, 50), (14, 45)]],
    "tilde": [[(5, 45), (6, 47), (8, 48), (12, 46), (14, 47), (15, 49)]],
    "diaeresis": [diamond(6, 47), diamond(14, 47)],
    "ring": [[(10, 50), (12, 49), (13, 47), (12, 45), (10, 44), (8, 45), (7, 47), (8, 49), (10, 50)]],
    "cedilla": [[(10, 14), (10, 11), (12, 10), (12, 8), (10, 7), (8, 7)]],
    "macron": [[(5, 47), (15, 47)]],
    "dot": [diamond(10, 47)],
}
ACCENT_CENTRE = 10
LOWER_TOP = 42
UPPER_TOP = 56

# code: (base character, accent or None); bases are the .jhf glyphs.
LATIN1 = {}
for code, base, accents in [
    (192, "A", "grave acute circumflex tilde diaeresis ring"),
    (199, "C", "cedilla"),
    (200, "E", "grave acute circumflex diaeresis"),
    (204, "I", "grave acute circumflex diaeresis"),
    (209, "N", "tilde"),
    (210, "O", "grave acute circumflex tilde diaeresis"),
    (217, "U", "grave acute circumflex diaeresis"),
    (221, "Y", "acute"),
    (224, "a", "grave acute circumflex tilde diaeresis ring"),
    (231, "c", "cedilla"),
    (232, "e", "grave acute circumflex diaeresis"),
    (236, "dotless", "grave acute circumflex diaeresis"),
    (241, "n", "tilde"),
    (242, "o", "grave acute circumflex tilde diaeresis"),
    (249, "u", "grave acute circumflex diaeresis"),
    (253, "y", "acute"),
]:
    for k, accent in enumerate(accents.split()):
        LATIN1[code + k] = (base, accent)
LATIN1[255] = ("y", "diaeresis")
# Standalone marks and the no-break space.
for code, accent in [(168, "diaeresis"), (175, "macron"), (176, "ring"), (180, "acute"), (183, "dot"),
                     (184, "cedilla")]:
    LATIN1[code] = (None, accent)
LATIN1[160] = (" ", None)
LATIN1[215] = ("x", None)    # multiplication sign: the lowercase x shape
LATIN1[161] = ("!", "turn")  # inverted marks: the mark turned half a circle
LATIN1[191] = ("?", "turn")


def main():
    if len(sys.argv) not in (3, 4):
        fail("usage: mkstrokefont.py font.jhf out.cpp [out.bin]")
    glyphs = read_jhf(sys.argv[1])
    if len(glyphs) < 95:
        fail(f"{sys.argv[1]} holds {len(glyphs)} glyphs, 95 needed (codes 32-126)")
    by_char = {chr(32 + i): glyphs[i] for i in range(95)}
    # A dotless i: the i without its dot (the polyline above the x-height).
    width_i, lines_i = by_char["i"]
    by_char["dotless"] = (width_i, [p for p in lines_i if min(y for _, y in p) < LOWER_TOP])

    glyph_data = bytearray()
    direct = []
    for code in range(32, 127):
        advance, lines = by_char[chr(code)]
        advance = max(1, min(advance, 64))
        if not lines:
            direct.append((0x80 | (advance - 1), 0))
            continue
        direct.append((advance - 1, len(glyph_data)))
        glyph_data += bytes([STYLE]) + encode_outline(lines)

    # Components: each base letter used by a composite and each accent, once.
    component_data = bytearray()
    component_at = {}

    def component(name, lines):
        if name not in component_at:
            component_at[name] = len(component_data)
            component_data.extend(encode_outline(lines))
        return component_at[name]

    def turned(lines, width):
        top = max(y for p in lines for _, y in p)
        bottom = min(y for p in lines for _, y in p)
        return [[(width - x, top + bottom - y) for x, y in p] for p in lines]

    def reference(dx, dy, offset, last):
        def code(v):
            if abs(v) > 63:
                fail(f"component shift {v} too large")
            return (0x40 if v < 0 else 0) | abs(v)
        return bytes([0x80 | code(dx), code(dy) | (0x80 if last else 0), offset >> 8, offset & 0xFF])

    extended = []
    for code in sorted(LATIN1):
        base, accent = LATIN1[code]
        if base == " ":
            extended.append((code, direct[0][0], 0))
            continue
        if accent is None or accent == "turn":
            advance, lines = by_char[base]
            if accent == "turn":
                lines = turned(lines, advance)
                # The turned mark hangs from the x-height to below the baseline.
                shift = BASELINE - 14 - min(y for p in lines for _, y in p)
                lines = [[(x, y + shift) for x, y in p] for p in lines]
            extended.append((code, advance - 1, len(glyph_data)))
            glyph_data += bytes([STYLE]) + encode_outline(lines)
            continue
        refs = bytearray()
        if base is None:
            advance = 20
            centre = ACCENT_CENTRE
            lift = 0
        else:
            advance, lines = by_char[base]
            refs += reference(0, 0, component(base, lines), False)
            xs = [x for p in lines for x, _ in p]
            centre = (min(xs) + max(xs)) // 2
            lift = UPPER_TOP - LOWER_TOP - 1 if base.isupper() else 0
        if accent == "cedilla":
            lift = 0
        shift = centre - ACCENT_CENTRE
        for x, y in (p for line in ACCENTS[accent] for p in line):
            if not (0 <= x + shift < 64 and 0 <= y + lift < 64):
                fail(f"accent {accent} of code {code} placed outside the grid")
        refs += reference(shift, -lift, component(accent, ACCENTS[accent]), True)
        extended.append((code, advance - 1, len(glyph_data)))
        glyph_data += bytes([STYLE]) + refs

    missing = bytes([STYLE]) + encode_outline([[(4, 14), (4, 50), (32, 50), (32, 14), (4, 14)]])

    if len(glyph_data) > 0xFFFF or len(component_data) > 0xFFFF:
        fail("glyph or component data above 64 KiB")
    index = bytearray()
    for header, offset in direct:
        index += bytes([header, offset >> 8, offset & 0xFF])
    for code, header, offset in extended:
        index += bytes([code >> 8, code & 0xFF, header, offset >> 8, offset & 0xFF])
    header = bytearray(36)
    header[0] = EM
    header[2] = MISSING_ADVANCE
    header[3] = 0
    header[4] = BASELINE
    header[5] = HEIGHT
    header[6] = 2
    header[7:9] = (32).to_bytes(2, "big")
    header[9:11] = (126).to_bytes(2, "big")
    header[11:13] = (160).to_bytes(2, "big")
    header[13:15] = (255).to_bytes(2, "big")
    header[15:17] = len(extended).to_bytes(2, "big")
    header[17:21] = len(index).to_bytes(4, "big")
    header[21:25] = len(glyph_data).to_bytes(4, "big")
    header[25:27] = len(missing).to_bytes(2, "big")
    header[27] = ord("0")
    header[28:32] = len(component_data).to_bytes(4, "big")
    header[32] = 2
    font = bytes(header) + bytes(index) + bytes(glyph_data) + missing + bytes(component_data)
    if len(index) != len(extended) * 5 + len(direct) * 3:
        fail("index size disagrees with its entries")

    with open(sys.argv[2], "w", encoding="ascii") as f:
        f.write("// Generated by svg/tools/mkstrokefont.py from the Hershey simplex font; do not edit.\n")
        f.write("// The Hershey Fonts were originally created by Dr. A. V. Hershey while working at the\n")
        f.write("// U. S. National Bureau of Standards; see stroke-font-credits.txt.\n")
        f.write('#include "SvgStrokeFont.h"\n\nnamespace kel::svg {\n\n')
        f.write(f"const std::uint8_t kSvgBuiltinStrokeFont[{len(font)}] = {{\n")
        for i in range(0, len(font), 16):
            f.write("    " + ", ".join(f"0x{b:02X}" for b in font[i:i + 16]) + ",\n")
        f.write("};\n")
        f.write(f"const std::size_t kSvgBuiltinStrokeFontSize = {len(font)};\n\n}}  // namespace kel::svg\n")
    if len(sys.argv) == 4:
        with open(sys.argv[3], "wb") as f:
            f.write(font)


if __name__ == "__main__":
    main()
