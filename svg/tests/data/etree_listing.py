#!/usr/bin/env python3
"""An independent reading of SVG files for the engine's tests: python's xml.etree parses
each file and this lists, in document order, the elements of the engine's vocabulary with
their id and their single-number attributes as the engine should store them.

    etree_listing.py keywords.txt file...

Per file: "file PATH", then "error" when etree refuses it, else per element
"e CODE", "i ID" and "a CODE VALUE UNIT" (VALUE the 16.16 number, UNIT the engine's unit
code) or "a CODE absent" for a value the engine must refuse, and "d ARCS" for path data ("d 1" when
it has an elliptical arc command) and "t" for a transform list. Attributes that this reading
cannot judge (keywords, lists, values from style properties) are left out.
"""
import re
import sys
import xml.etree.ElementTree as ET

XLINK = "http://www.w3.org/1999/xlink"
XML = "http://www.w3.org/XML/1998/namespace"

# Numbers that the engine stores in a form of their own, or reads as lists on some elements.
OWN_FORM = {"font-weight", "fill-opacity", "opacity", "solid-opacity", "stop-opacity", "stroke-opacity",
            "viewport-fill-opacity", "glyph-orientation-horizontal", "glyph-orientation-vertical"}
LIST_ON_TEXT = {"x", "y", "dx", "dy"}
NOT_NEGATIVE = {"width", "height", "rx", "ry"}
UNITS = {"": (0, None), "px": (0, None), "em": (1, None), "ex": (3, None), "pt": (5, 72.0), "pc": (7, 6.0),
         "cm": (9, 2.54), "mm": (11, 25.4), "in": (13, 1.0), "%": (15, None)}
NUMBER = re.compile(r"^[\s,]*([+-]?)(\d*)(?:\.(\d*))?([eE][+-]?\d+)?(px|pt|pc|cm|mm|in|em|ex|%)?[\s]*$")
NAME_RUN = re.compile(r"^[\t\n\r ]*([A-Za-z0-9_:.\-\u0080-\U0010FFFF]+)")
LARGEST = 0x7FFF0000


def vocabulary(path):
    elements, attributes, kinds = {}, {}, {}
    for line in open(path, encoding="utf-8"):
        words = line.split("|")[0].split()
        if len(words) < 3:
            continue
        if words[0] == "element":
            elements[words[2]] = int(words[1])
        elif words[0] == "attribute":
            attributes[words[2]] = int(words[1])
            kinds[words[2]] = line.split("|")[1].split()
    return elements, attributes, kinds


def attribute_name(key, attributes):
    """The engine's attribute for an etree key: the whole prefixed name, else the local part."""
    if key.startswith("{"):
        uri, local = key[1:].split("}", 1)
        prefixed = {XLINK: "xlink:", XML: "xml:"}.get(uri)
        if prefixed and prefixed + local in attributes:
            return prefixed + local
        return local if local in attributes else None
    return key if key in attributes else None


def number(text, name):
    """(value, unit) as the engine stores it, "absent", or None when this reading cannot tell."""
    m = NUMBER.match(text)
    if not m or not (m.group(2) or m.group(3)):
        return None
    sign, whole, fraction, exponent, unit = m.groups()
    if int(whole or "0") >= 32768:
        return "absent"
    value = float(whole or "0") + (float("0." + fraction) if fraction else 0.0)
    if exponent:
        value *= 10 ** int(exponent[1:])
    if sign == "-":
        value = -value
    if name in NOT_NEGATIVE and value < 0:
        return "absent"
    code, per_inch = UNITS[unit or ""]
    fixed = value * 65536
    fixed = max(-LARGEST, min(LARGEST, fixed))
    if per_inch:
        fixed = fixed * 90 / per_inch
    return int(round(fixed)), code


def listing(path, elements, attributes, kinds):
    try:
        root = ET.parse(path).getroot()
    except Exception:  # noqa: BLE001 - etree's verdict is all that matters here
        print("error")
        return
    for node in root.iter():
        if not isinstance(node.tag, str):
            continue
        local = node.tag.split("}", 1)[-1]
        if local not in elements:
            continue
        print("e", elements[local])
        styled = set()
        for item in node.get("style", "").split(";"):
            if ":" in item:
                styled.add(item.split(":", 1)[0].strip())
        values = {}
        for key, text in node.attrib.items():
            name = attribute_name(key, attributes)
            if name is None or name in styled:
                continue
            values[name] = text
        for name, text in values.items():
            if name == "d":
                print("d", 1 if re.search(r"[Aa]", text) else 0)
                continue
            if name == "transform":
                print("t")
                continue
            if name == "id":
                m = NAME_RUN.match(text)
                if m:
                    print("i", m.group(1))
                continue
            if "NUMBER" not in kinds[name] or name in OWN_FORM:
                continue
            if name in LIST_ON_TEXT and local in ("text", "tspan"):
                continue
            if name == "rotate" and local == "animateMotion":
                continue
            stored = number(text, name)
            if stored == "absent":
                print("a", attributes[name], "absent")
            elif stored is not None:
                print("a", attributes[name], stored[0], stored[1])


def main():
    elements, attributes, kinds = vocabulary(sys.argv[1])
    for path in sys.argv[2:]:
        print("file", path)
        listing(path, elements, attributes, kinds)


if __name__ == "__main__":
    main()
