#!/usr/bin/env python3
"""Turns svg/data/keywords.txt into the engine's constant vocabulary tables.

usage: svg_keywords.py keywords.txt out.cpp out.h

Fails (exit 1, one line per problem) unless the element, attribute and value counts are the
ones the list declares and every attribute's kinds agree with the kind lists both ways.
"""
import re
import sys

NEVER = 0xFF
HIDDEN = 0xFE


def fail(problems):
    for p in problems:
        print(f"svg_keywords: {p}", file=sys.stderr)
    sys.exit(1)


def parse(path):
    counts, elements, attributes, values, kinds = {}, [], [], [], []
    with open(path, encoding="ascii") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            head, *fields = [part.strip() for part in line.split("|")]
            words = head.split()
            where = f"{path}:{number}"
            if words[0] == "count" and len(words) == 3:
                counts[words[1]] = int(words[2])
            elif words[0] == "element" and len(words) == 3 and len(fields) == 3:
                elements.append((int(words[1]), words[2], fields[0].split(), int(fields[1]), fields[2], where))
            elif words[0] == "attribute" and len(words) == 3 and len(fields) in (1, 2):
                initial = fields[1] if len(fields) == 2 else "0"
                attributes.append((int(words[1]), words[2], fields[0].split(), initial, where))
            elif words[0] == "value" and len(words) == 3 and len(fields) <= 1:
                stored = int(fields[0]) if fields else int(words[1])
                values.append((int(words[1]), words[2], stored, where))
            elif words[0] == "kind" and len(words) == 3 and len(fields) == 1:
                kinds.append((int(words[1], 16), words[2], fields[0].split(), where))
            else:
                fail([f"{where}: cannot read '{line}'"])
    return counts, elements, attributes, values, kinds


def check_codes(kind, rows, expected, problems):
    if len(rows) != expected:
        problems.append(f"{len(rows)} {kind} names, expected {expected}")
    for index, row in enumerate(rows):
        if row[0] != index:
            problems.append(f"{row[-1]}: {kind} code {row[0]} out of order (expected {index})")
    names = [row[1] for row in rows]
    for name in set(names):
        if names.count(name) > 1:
            problems.append(f"{kind} name {name} listed twice")


def bucket_of(name):
    c = name[0]
    if "a" <= c <= "z":
        return ord(c) - ord("a")
    return {"_": 26, ":": 27}.get(c, 28)


def main():
    source, out_cpp, out_h = sys.argv[1:4]
    counts, elements, attributes, values, kinds = parse(source)
    problems = []
    for kind, rows in (("element", elements), ("attribute", attributes), ("value", values)):
        check_codes(kind, rows, counts.get(kind, -1), problems)
    expected = {"element": 55, "attribute": 206, "value": 139}
    if counts != expected:
        problems.append(f"declared counts {counts}, the engine is built for {expected}")

    attribute_code = {a[1]: a[0] for a in attributes}
    value_code = {v[1]: v[0] for v in values}
    kind_bit = {}
    for bit, name, members, where in kinds:
        if bit == 0 or bit & (bit - 1):
            problems.append(f"{where}: kind {name} is not one bit")
        kind_bit[name] = bit
        for member in members:
            if member not in attribute_code:
                problems.append(f"{where}: kind {name} lists unknown attribute {member}")

    kind_words = []
    for code, name, names, initial, where in attributes:
        word = 0
        for k in names:
            if k not in kind_bit:
                problems.append(f"{where}: unknown kind {k}")
                continue
            word |= kind_bit[k]
        kind_words.append(word)
    for bit, kname, members, where in kinds:
        for code, name, names, initial, awhere in attributes:
            listed = name in members
            carried = kname in names
            if listed != carried:
                what = "lacks" if listed else "carries"
                problems.append(f"{awhere}: {name} {what} kind {kname} against its kind list")

    initial_values = []
    for code, name, names, initial, where in attributes:
        if initial == "inherit":
            initial_values.append(0x40000000)
        elif initial == "none":
            initial_values.append(0x80000000)
        elif initial[0].isdigit():
            initial_values.append(int(initial, 0))
        elif initial in value_code:
            initial_values.append(values[value_code[initial]][2])
        else:
            problems.append(f"{where}: initial value {initial} is neither a number nor a keyword")
            initial_values.append(0)

    slot_start, slots, required, display = [], [], [], []
    for code, name, slot_names, req, disp, where in elements:
        slot_start.append(len(slots))
        codes = []
        for s in slot_names:
            if s not in attribute_code:
                problems.append(f"{where}: slot {s} is not an attribute")
            else:
                codes.append(attribute_code[s])
        slots.extend(codes)
        if req > len(codes):
            problems.append(f"{where}: {req} required of {len(codes)} slots")
        required.append(req)
        if disp == "never":
            display.append(NEVER)
        elif disp == "hidden":
            display.append(HIDDEN)
        elif disp in slot_names:
            display.append(slot_names.index(disp))
        else:
            problems.append(f"{where}: display slot {disp} is not one of its slots")
            display.append(NEVER)
    slot_start.append(len(slots))
    for v in values:
        if not 0 <= v[2] <= 255:
            problems.append(f"{v[3]}: stored number {v[2]} does not fit a byte")

    buckets = [[] for _ in range(29)]
    for kind, rows in ((0, elements), (1, attributes), (2, values)):
        for row in rows:
            name = row[1]
            if name.startswith("#"):
                continue
            if not 1 <= len(name) <= 64 or not name.isascii():
                problems.append(f"{row[-1]}: name {name} cannot be stored")
                continue
            buckets[bucket_of(name)].append((len(name), kind, row[0], name))
    if problems:
        fail(problems)

    store = bytearray()
    directory = []
    for entries in buckets:
        if not entries:
            directory.append(0)
            continue
        if len(entries) > 255 or len(store) >= 1 << 24:
            fail(["a bucket does not fit its directory word"])
        directory.append(len(store) << 8 | len(entries))
        for length, kind, code, name in sorted(entries, key=lambda e: (e[0], e[1], e[3])):
            store += bytes([kind << 6 | (length - 1), code]) + name[1:].encode("ascii")

    def table(ctype, name, items, per_line=12, fmt=str):
        lines = [f"extern const {ctype} {name}[{len(items)}] = {{"]
        for i in range(0, len(items), per_line):
            lines.append("    " + ", ".join(fmt(x) for x in items[i:i + per_line]) + ",")
        lines.append("};")
        return "\n".join(lines)

    hexw = lambda x: f"0x{x:08X}u"
    with open(out_cpp, "w", encoding="ascii") as f:
        f.write("// Generated by svg/tools/svg_keywords.py from svg/data/keywords.txt; do not edit.\n")
        f.write("#include \"SvgKeywords.h\"\n\nnamespace kel::svg {\n\n")
        f.write(table("std::uint8_t", "kSvgNameStore", list(store), 16) + "\n\n")
        f.write(table("std::uint32_t", "kSvgNameBuckets", directory, 6, hexw) + "\n\n")
        f.write(table("std::uint16_t", "kSvgElementSlotStart", slot_start) + "\n\n")
        f.write(table("std::uint8_t", "kSvgElementSlots", slots, 16) + "\n\n")
        f.write(table("std::uint8_t", "kSvgElementRequired", required, 16) + "\n\n")
        f.write(table("std::uint8_t", "kSvgElementDisplaySlot", display, 16) + "\n\n")
        f.write(table("std::uint32_t", "kSvgAttributeKinds", kind_words, 6, hexw) + "\n\n")
        f.write(table("std::uint32_t", "kSvgAttributeInitial", initial_values, 6, hexw) + "\n\n")
        f.write(table("std::uint8_t", "kSvgValueMap", [v[2] for v in values], 16) + "\n\n")
        f.write("}  // namespace kel::svg\n")
    with open(out_h, "w", encoding="ascii") as f:
        f.write("#pragma once\n// Generated by svg/tools/svg_keywords.py from svg/data/keywords.txt; do not edit.\n")
        f.write("#include <cstddef>\n#include <cstdint>\n\nnamespace kel::svg {\n\n")
        f.write(f"inline constexpr std::uint32_t kSvgElementCount = {len(elements)};\n")
        f.write(f"inline constexpr std::uint32_t kSvgAttributeCount = {len(attributes)};\n")
        f.write(f"inline constexpr std::uint32_t kSvgValueCount = {len(values)};\n")
        f.write(f"inline constexpr std::size_t kSvgNameStoreSize = {len(store)};\n")
        f.write(f"inline constexpr std::size_t kSvgElementSlotCount = {len(slots)};\n\n")
        f.write("// Value kind bits of the attribute kind words.\n")
        for bit, name, members, where in kinds:
            prefix = "SVG_ATTR_" if name == "NOT_ANIMATABLE" else "SVG_VALUE_"
            f.write(f"inline constexpr std::uint32_t {prefix}{name} = 0x{bit:X}u;\n")
        # Named codes: kSvgElementRect, kSvgAttrStrokeWidth, kSvgValueEvenOdd, ...
        for title, prefix, rows in (("Element", "kSvgElement", elements), ("Attribute", "kSvgAttr", attributes),
                                    ("Value", "kSvgValue", values)):
            f.write(f"\n// {title} codes.\n")
            seen = set()
            for row in rows:
                code, name = row[0], row[1]
                if name.startswith("#"):
                    continue
                ident = prefix + "".join(p[:1].upper() + p[1:] for p in re.split(r"[-:]", name))
                if ident in seen:
                    fail([f"two {title.lower()}s are named {ident}"])
                seen.add(ident)
                f.write(f"inline constexpr std::uint8_t {ident} = {code};\n")
        f.write("\n}  // namespace kel::svg\n")


if __name__ == "__main__":
    main()
